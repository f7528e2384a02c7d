# The authentication server: a form POST of UserID and Password is answered
# "AUTHORIZED" when both equal the user and pass of the query, after delay
# seconds; newline=1 adds a line break after the word.
import os, sys, time, urllib.parse
q = urllib.parse.parse_qs(os.environ.get("QUERY_STRING", ""))
n = int(os.environ.get("CONTENT_LENGTH") or 0)
form = urllib.parse.parse_qs(sys.stdin.read(n))
time.sleep(float(q.get("delay", ["0"])[0]))
ok = form.get("UserID") == q.get("user") and form.get("Password") == q.get("pass")
body = ("AUTHORIZED" if ok else "DENIED") + ("\n" if q.get("newline") else "")
sys.stdout.write("Content-Type: text/plain\r\n\r\n" + body)
