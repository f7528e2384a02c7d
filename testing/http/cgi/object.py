# Answers a ZorvaIPPhoneText whose text is the query the handset sent.
# "refresh=N" adds a Refresh header; "expires=S" adds Date and an Expires S
# seconds later (earlier when negative).
import os, sys, time, email.utils
query = os.environ.get("QUERY_STRING", "")
params = dict(p.split("=", 1) for p in query.split("&") if "=" in p)
head = "Content-Type: text/xml\r\n"
if "refresh" in params:
    head += "Refresh: %s\r\n" % params["refresh"]
if "expires" in params:
    now = time.time()
    head += "Date: %s\r\n" % email.utils.formatdate(now, usegmt=True)
    head += "Expires: %s\r\n" % email.utils.formatdate(now + int(params["expires"]), usegmt=True)
text = query.replace("&", "&amp;").replace("<", "&lt;")
sys.stdout.write(head + "\r\n<ZorvaIPPhoneText><Title>Query</Title><Text>" + text +
                 "</Text></ZorvaIPPhoneText>")
