# A body of n bytes of "x".
import os, sys, urllib.parse
q = urllib.parse.parse_qs(os.environ.get("QUERY_STRING", ""))
n = int(q.get("n", ["1000"])[0])
sys.stdout.write("Content-Type: text/plain\r\n\r\n" + "x" * n)
