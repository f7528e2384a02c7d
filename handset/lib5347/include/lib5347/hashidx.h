// Hash indexes and sorted index lists over caller-supplied arrays of 16-bit
// element numbers, so an index can live inside a shared record and be used by
// every process. Nothing here allocates, locks or knows the records: the
// caller holds the record's lock, supplies hash values and compares elements
// through callbacks.
#pragma once

#include <stdint.h>

#include "lib5347/export.h"

// "No element": an empty bucket, the end of a chain, a failed search.
#define HASH_NO_ELEMENT 0xFFFFu

// Compare callback: (key, element number, extra value, context). A hash index
// wants 0 for a match; a sorted list wants negative when the key sorts before
// the element, 0 when equal, positive when after. Key, extra and context are
// passed through unchanged.
typedef int (*hash_compare_fn)(const void* key, uint16_t element, int extra, const void* context);

// Sets every head (and link, when links is not null) to HASH_NO_ELEMENT.
// bucketCount must be a power of two.
L5347_API void hash_init_hash_table(uint16_t* heads, int bucketCount, uint16_t* links,
                                    int capacity);
// h = h * 33 + byte over the bytes (unsigned, modulo 2^32); 0 for a null text
// or a length of 0 or less.
L5347_API uint32_t hash_get_str_hash_value(const void* bytes, int length);
// Puts the element at the front of its bucket's chain, unless it is already in
// that chain. Without links a bucket holds one element (the newest).
L5347_API void hash_add_entry(uint16_t element, uint32_t hashValue, uint16_t* heads,
                              int bucketCount, uint16_t* links);
// Unlinks the element from its bucket's chain; an absent element changes nothing.
L5347_API void hash_delete_entry(uint16_t element, uint32_t hashValue, uint16_t* heads,
                                 int bucketCount, uint16_t* links);
// The first element of the bucket's chain for which compare returns 0, or
// HASH_NO_ELEMENT. Without links only the head is tried.
L5347_API uint16_t hash_search_entry(const void* key, uint32_t hashValue, int extra,
                                     const void* context, hash_compare_fn compare,
                                     const uint16_t* heads, int bucketCount, const uint16_t* links);
// Logs the chain-length distribution at debug level (needs the links).
L5347_API void hash_analyze_table(const uint16_t* heads, int bucketCount, const uint16_t* links);

// Zeroes capacity cells of the list and sets the count to 0.
L5347_API void sort_init_sorted_table(uint16_t* list, int capacity, uint16_t* count);
// Inserts the element in order, before the elements that compare equal to it;
// an element already in its equal run is not added again. The list must have
// room for one more element.
L5347_API void sort_add_entry(uint16_t element, const void* key, int extra, const void* context,
                              hash_compare_fn compare, uint16_t* list, uint16_t* count);
// Removes the element from its equal run (the key must compare as it did when
// the element was inserted).
L5347_API void sort_delete_entry(uint16_t element, const void* key, int extra, const void* context,
                                 hash_compare_fn compare, uint16_t* list, uint16_t* count);
// The first element equal to the key, or HASH_NO_ELEMENT; *position (when not
// null) receives the position found or the insertion position.
L5347_API uint16_t sort_search_entry(const void* key, int extra, const void* context,
                                     hash_compare_fn compare, const uint16_t* list, uint16_t count,
                                     int* position);
// The element at position, HASH_NO_ELEMENT outside 0 .. count - 1.
L5347_API uint16_t sort_get_curr_entry(const uint16_t* list, uint16_t count, int position);
// Cursor steps: -1 is before the start (forward) or past the end (backward).
// Stepping out of range sets the cursor to -1 and returns HASH_NO_ELEMENT.
L5347_API uint16_t sort_get_next_entry(const uint16_t* list, uint16_t count, int* cursor);
L5347_API uint16_t sort_get_prev_entry(const uint16_t* list, uint16_t count, int* cursor);
