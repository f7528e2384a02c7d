// The TFTP request client: asks the TFTP request daemon to fetch a file.
#pragma once

#include "hs/deadline.h"

// Returns 0 when the request went out (and, when waiting, an answer came),
// -1 otherwise. *status is -1 until an answer arrives, then its status word.
// A waiting call takes the first answer (while the daemon retries after a full
// disk that is its interim record with status 4) and gives up, with -1, when
// no answer came within ten minutes.
int GetFileUsingTFTPWithPriority(const char* remoteName, const char* localPath, int wait,
                                 int secure, int serverSelector, int priority, int* status);
// The same with the calling process's own scheduling priority.
int GetFileUsingTFTP(const char* remoteName, const char* localPath, int wait, int secure,
                     int serverSelector, int* status);

// As GetFileUsingTFTPWithPriority, giving up (-1, *status -1) when the
// deadline passes before the answer; the daemon's late answer finds nobody.
int tftpReq_getFileBefore(const hs::Deadline& deadline, const char* remoteName,
                          const char* localPath, int wait, int secure, int serverSelector,
                          int priority, int* status);

// For tests: the longest wait of a call in milliseconds (-1: the normal one).
void tftpReq_setAnswerLimitForTest(int ms);
