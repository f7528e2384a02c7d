# A head of more than 8 KiB, then a short body.
import sys
sys.stdout.write("Content-Type: text/plain\r\nX-Filler: " + "f" * 9000 + "\r\n\r\nbody")
