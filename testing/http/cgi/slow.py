# The head at once, the body after s seconds.
import os, sys, time, urllib.parse
q = urllib.parse.parse_qs(os.environ.get("QUERY_STRING", ""))
sys.stdout.write("Content-Type: text/plain\r\n\r\n")
sys.stdout.flush()
time.sleep(float(q.get("s", ["1"])[0]))
sys.stdout.write("slow body")
