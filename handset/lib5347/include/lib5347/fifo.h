// FIFO message transport: short messages between threads and processes over
// named FIFOs.
//
// On the wire a message is {int32 type, int32 word count n, n int32 words},
// little-endian, written in one piece. A received message is a zero-filled heap
// block of 8 + 4n + 1 bytes (so an inline text is always NUL-terminated) that
// the receiver frees with evqMsgFree.
#pragma once

#include <stdint.h>
#include <sys/time.h>

#include "lib5347/export.h"

// Messages of up to this many words are written atomically by the kernel.
#define FIFO_ATOMIC_WORDS 1022
// The largest count the transport carries (a default pipe's capacity); a
// larger count is refused by the sender and dropped by the reader.
#define FIFO_MAX_WORDS 16382

// A received message block. words holds count words and is followed by at
// least one zero byte.
typedef struct FifoMsg {
  int32_t type;
  int32_t count;
  int32_t words[];
} FifoMsg;

// Read modes of fifoRead / fifoTimedRead.
#define FIFO_READ_POLL 0
#define FIFO_READ_BLOCK 1

// Results of fifoTimedRead.
#define FIFO_READ_OK 0
#define FIFO_READ_SELECT_ERR (-1)
#define FIFO_READ_BAD_COUNT (-5)
#define FIFO_READ_ERR (-6)
#define FIFO_READ_TIMEOUT (-8)

// Creates the FIFO (replacing any old file of that name), owner-only, and opens
// it read-write and non-blocking. Returns the descriptor, or -1.
L5347_API int fifoCreate(const char* path, int ignored);
// Closes the descriptor once reads of it in other threads have ended: each
// returns FIFO_READ_ERR, so none reads a FIFO that later gets its number.
L5347_API int fifoClose(int fd);
L5347_API int fifoDelete(const char* path);

// Sends one message. Returns 0, -1 for a bad count (negative, above
// FIFO_MAX_WORDS, or words missing), or -2 for a failed write.
L5347_API int fifoSend(int fd, int type, int count, const void* words, int ignored);
// Opens the FIFO by name, sends (retrying a write that took nothing up to
// twice), closes. Returns fifoSend's result, or -1 when the FIFO cannot be
// opened (no reader) or closed.
L5347_API int fifoNameSend(const char* path, int type, int count, const void* words, int ignored);

// Reads one message into *message (null on failure). Mode 1 waits without
// limit, any other mode at most *timeout for each step. See FIFO_READ_*.
L5347_API int fifoTimedRead(int fd, FifoMsg** message, int mode, const struct timeval* timeout);
// fifoTimedRead with a zero time-out: mode 1 blocks, mode 0 polls.
L5347_API int fifoRead(int fd, FifoMsg** message, int mode);
// Frees a received message; null is ignored.
L5347_API void evqMsgFree(void* message);
