# Shows what the request carried.
import os, sys
keys = ["REQUEST_METHOD", "QUERY_STRING", "HTTP_HOST", "HTTP_USER_AGENT", "HTTP_ACCEPT_LANGUAGE",
        "HTTP_ACCEPT_CHARSET", "HTTP_X_ZORVAIPPHONEMODELNAME", "CONTENT_TYPE"]
sys.stdout.write("Content-Type: text/xml; charset=utf-8\r\nExpires: Thu, 01 Jan 1970 00:00:00 GMT\r\n\r\n")
for k in keys:
    sys.stdout.write("%s=%s\n" % (k, os.environ.get(k, "")))
