// The TFTP request client: asks the TFTP request daemon to fetch a file.
#pragma once

// Returns 0 when the request went out (and, when waiting, a final answer came),
// -1 otherwise. *status is -1 until an answer arrives, then its status word.
// While the daemon retries after a full disk it sends one interim record with
// status 4 first; a waiting call skips it and returns the final answer.
int GetFileUsingTFTPWithPriority(const char* remoteName, const char* localPath, int wait,
                                 int secure, int serverSelector, int priority, int* status);
// The same with the calling process's own scheduling priority.
int GetFileUsingTFTP(const char* remoteName, const char* localPath, int wait, int secure,
                     int serverSelector, int* status);
