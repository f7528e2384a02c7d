# Sets a cookie and shows the Cookie header it was sent.
import os, sys
sys.stdout.write("Content-Type: text/plain\r\nSet-Cookie: sid=abc123; path=/\r\n\r\n")
sys.stdout.write("cookie=" + os.environ.get("HTTP_COOKIE", ""))
