# Announces 100 bytes and sends 10.
import sys
sys.stdout.write("Content-Type: text/plain\r\nContent-Length: 100\r\n\r\n0123456789")
