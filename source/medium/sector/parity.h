// The P and Q parity of a raw CD sector (the layered error correction of
// Mode 1 and Mode 2 Form 1 sectors): computed to regenerate sectors, and
// decoded to mend a sector whose EDC fails, as a drive does before it hands
// the user data over.
#pragma once

// Computes the P and Q parity (bytes 2076..2351) of a raw 2352-byte sector
// from its bytes 12..2075 and writes it in place. With zero_header the four
// header bytes 12..15 count as zero, as they do for Mode 2 Form 1.
void parity_write(unsigned char* sector, bool zero_header);

// Mends a raw 2352-byte sector whose EDC fails by its own parity: Q and P
// decoded in turn, single errors first, then two erasures in a codeword
// where exactly two of its bytes lie in failing codewords of the other kind,
// for a bounded number of rounds. The EDC checked is Mode 1's (bytes 0..2063,
// stored at 2064) or, with zero_header, Form 1's (16..2071, stored at 2072).
// True, and the sector mended, only when the EDC then matches; otherwise
// false with the sector's bytes exactly as they were. The header's address is
// the caller's to check.
bool parity_mend(unsigned char* sector, bool zero_header);
