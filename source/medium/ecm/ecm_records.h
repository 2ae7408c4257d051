// The records of an ECM file (an image with what can be regenerated of its
// raw sectors stripped): their heads, the sectors they stand for, and the
// index of where each lies in the ECM file and in the file it encodes.
#pragma once
#include <cstdint>

// "ECM\0", then records; a record whose count is 0xFFFFFFFF + 1 ends them,
// followed by the EDC of the whole decoded file, little-endian.
constexpr uint32_t ECM_MAGIC_BYTES = 4;
constexpr uint32_t ECM_HEAD_MAX = 5;
constexpr uint32_t ECM_CHECKSUM_BYTES = 4;

enum EcmType : uint8_t {
    ECM_LITERAL,  // bytes as they are
    ECM_MODE1,    // a Mode 1 sector: 3 address bytes and 2048 data stored, 2352 decoded
    ECM_FORM1,    // a Mode 2 Form 1 sector past its header: subheader and 2048 data stored, 2336 decoded
    ECM_FORM2,    // a Mode 2 Form 2 sector past its header: subheader and 2324 data stored, 2336 decoded
};

// Bytes one item (a byte of a literal run, a sector) takes stored and decoded.
uint32_t ecm_stored_size(EcmType type);
uint32_t ecm_decoded_size(EcmType type);

// Decodes a record head from bytes (available of them). Returns the bytes it
// takes, 0 when available is too few to tell, -1 when it is no head (a count
// past 32 bits). end is set for the head that ends the records.
int ecm_decode_head(const unsigned char* bytes, uint32_t available, EcmType& type, uint32_t& count, bool& end);

// Writes the decoded sector (ecm_decoded_size(type) bytes) of one stored
// sector of type (not ECM_LITERAL) into out: the stored bytes with sync,
// header, subheader copy, EDC and parity regenerated.
void ecm_regenerate(EcmType type, const unsigned char* stored, unsigned char* out);

struct EcmRecord {
    uint64_t decoded;  // offset of its first byte in the decoded file
    uint64_t stored;   // offset of its first stored byte in the ECM file (past its head)
    uint32_t count;    // bytes (literal) or sectors
    EcmType type;
};

// Records an ECM file may hold: some 700,000 for a CD of Mode 2 sectors, each
// after a literal run of its sync and header.
constexpr uint32_t ECM_RECORDS_MAX = 1u << 22;
// The largest decoded file taken: far past any disc's.
constexpr uint64_t ECM_DECODED_MAX = uint64_t{1} << 40;
