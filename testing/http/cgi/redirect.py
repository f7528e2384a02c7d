# Redirects to itself, for ever.
import os, sys
host = os.environ.get("HTTP_HOST", "127.0.0.1:" + os.environ.get("SERVER_PORT", "80"))
sys.stdout.write("Status: 302 Found\r\nLocation: http://%s/cgi/redirect.py\r\n"
                 "Content-Type: text/plain\r\n\r\n" % host)
