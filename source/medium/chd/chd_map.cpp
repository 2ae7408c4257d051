// Decoding a CHD's map: the plain one of an uncompressed CHD, the Huffman
// coded one of a compressed CHD.
#include "source/medium/chd/chd_map.h"

#include <new>

#include "source/medium/chd/chd_bits.h"
#include "source/medium/chd/chd_file.h"
#include "source/medium/chd/chd_huffman.h"

namespace {

// The coded map's head: 4 bytes of coded length, 6 of the first hunk's file offset, 2 of the map's
// CRC, then the bit widths of lengths, self references and parent units at bytes 12 to 14.
constexpr uint32_t MAP_HEAD_BYTES = 16;
constexpr uint32_t MAP_ENTRY_BYTES = 12;  // as the map's CRC covers it
// Types in the coded map beside the hunk kinds.
constexpr int TYPE_RUN_SHORT = 7;
// Type 7 shares its value with CHD_HUNK_ZEROS, which only the plain map yields: in a coded map 7
// always starts a run and is never stored as a kind.
constexpr int TYPE_RUN_LONG = 8;
constexpr int TYPE_SELF_LAST = 9;
constexpr int TYPE_SELF_NEXT = 10;
constexpr int TYPE_PARENT_HERE = 11;
constexpr int TYPE_PARENT_LAST = 12;
constexpr int TYPE_PARENT_NEXT = 13;

// Each hunk has a 4-byte big-endian entry, its position in hunks: entry 3 with 4096-byte hunks
// lies at offset 12288. Entry 0 is a hunk never written, read from the parent or as zeros.
bool read_plain_map(DiscFile* file, uint64_t file_size, const ChdHeader& header, ChdHunk* hunks)
{
    // Widened so that hunk_count * 4 cannot wrap; the subtraction after the first test cannot
    // underflow.
    uint64_t bytes = uint64_t{header.hunk_count} * 4;
    if (header.map_offset > file_size || bytes > file_size - header.map_offset)
        return false;
    unsigned char* block = chd_block_get(static_cast<uint32_t>(bytes));
    const unsigned char* map = block == nullptr ? nullptr
                                                : chd_read_bytes(file, header.map_offset, static_cast<uint32_t>(bytes), block);
    bool whole = map != nullptr;
    // The loop stops at the first hunk outside the file, and false is returned for the whole map.
    for (uint32_t i = 0; whole && i < header.hunk_count; ++i) {
        ChdHunk& hunk = hunks[i];
        uint32_t entry = chd_be32(map + 4 * i);
        hunk = ChdHunk{uint64_t{entry} * header.hunk_bytes, header.hunk_bytes, 0, CHD_HUNK_STORED, false, false, i};
        // A parent hunk starts at its own position counted in units: hunk 5 with 19584-byte hunks
        // of 2448-byte units starts at unit 40.
        if (entry == 0)
            hunk = header.has_parent ? ChdHunk{uint64_t{i} * header.hunk_bytes / header.unit_bytes, 0, 0,
                                                CHD_HUNK_PARENT, false, false, i}
                                     : ChdHunk{0, 0, 0, CHD_HUNK_ZEROS, false, false, i};
        else if (hunk.offset > file_size || header.hunk_bytes > file_size - hunk.offset)
            whole = false;
    }
    chd_block_release(block);
    return whole;
}

// The hunk types, one coded symbol each or a run of the last one.
bool decode_types(const HuffmanDecoder& decoder, BitReader& reader, ChdHunk* hunks, uint32_t count)
{
    // Hunks still to be given `last`; with `last` starting at 0, a run before any type repeats
    // codec slot 0.
    uint32_t repeat = 0;
    int last = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (repeat > 0) {
            hunks[i].kind = static_cast<uint8_t>(last);
            --repeat;
            continue;
        }
        int type = huffman_decode(decoder, reader);
        if (type < 0)
            return false;
        if (type == TYPE_RUN_SHORT || type == TYPE_RUN_LONG) {
            int first = huffman_decode(decoder, reader);
            if (first < 0)
                return false;
            if (type == TYPE_RUN_SHORT) {
                // The hunk holding the run code is one of the run, so a short run covers 3 + first
                // hunks: first 0 gives 3.
                repeat = 2 + static_cast<uint32_t>(first);
            } else {
                int second = huffman_decode(decoder, reader);
                if (second < 0)
                    return false;
                // A long run covers 19 + 16 * first + second hunks: first 1, second 2 gives 37. A
                // run longer than the hunks left is cut off by the loop.
                repeat = 2 + 16 + (static_cast<uint32_t>(first) << 4) + static_cast<uint32_t>(second);
            }
            hunks[i].kind = static_cast<uint8_t>(last);
        } else {
            hunks[i].kind = static_cast<uint8_t>(type);
            last = type;
        }
    }
    // A stream read past its end is found only here, after all the types.
    return !bits_overflowed(reader);
}

// Where each hunk lies, by its type; the expanded entries go into `expanded`
// for the map's CRC. False on a type no hunk has.
bool decode_places(const ChdHeader& header, uint64_t first_offset, uint32_t length_bits, uint32_t self_bits,
                   uint32_t parent_bits, BitReader& reader, ChdHunk* hunks, unsigned char* expanded)
{
    // Only stored and compressed hunks take file bytes, so they lie back to back from first_offset
    // in hunk order.
    uint64_t next_offset = first_offset;
    uint64_t last_self = 0;
    uint64_t last_parent = 0;
    uint64_t units_per_hunk = header.hunk_bytes / header.unit_bytes;
    for (uint32_t i = 0; i < header.hunk_count; ++i) {
        ChdHunk& hunk = hunks[i];
        hunk.offset = next_offset;
        hunk.length = 0;
        hunk.crc = 0;
        hunk.checked = false;
        hunk.bad = false;
        switch (hunk.kind) {
        case CHD_HUNK_CODEC0:
        case CHD_HUNK_CODEC0 + 1:
        case CHD_HUNK_CODEC0 + 2:
        case CHD_HUNK_CODEC0 + 3:
        case CHD_HUNK_STORED:
            // A stored hunk is always hunk_bytes long; a compressed one's length is in the stream,
            // length_bits wide.
            hunk.length = hunk.kind == CHD_HUNK_STORED ? header.hunk_bytes : bits_read(reader, length_bits);
            next_offset += hunk.length;
            hunk.crc = static_cast<uint16_t>(bits_read(reader, 16));
            hunk.checked = true;
            break;
        case CHD_HUNK_SELF: last_self = hunk.offset = bits_read(reader, self_bits); break;
        case CHD_HUNK_PARENT: last_parent = hunk.offset = bits_read(reader, parent_bits); break;
        // The next hunk after the last self reference: a reference to hunk 4 followed by
        // TYPE_SELF_NEXT gives hunk 5.
        case TYPE_SELF_NEXT: ++last_self; [[fallthrough]];
        case TYPE_SELF_LAST:
            hunk.kind = CHD_HUNK_SELF;
            hunk.offset = last_self;
            break;
        case TYPE_PARENT_HERE:
            hunk.kind = CHD_HUNK_PARENT;
            last_parent = hunk.offset = uint64_t{i} * header.hunk_bytes / header.unit_bytes;
            break;
        // Moves on by a whole hunk of units, 8 with 19584-byte hunks of 2448-byte units.
        case TYPE_PARENT_NEXT: last_parent += units_per_hunk; [[fallthrough]];
        case TYPE_PARENT_LAST:
            hunk.kind = CHD_HUNK_PARENT;
            hunk.offset = last_parent;
            break;
        // Symbols 14 and 15, which no type has, end the map; 7 and 8 never reach this,
        // decode_types having taken them as runs.
        default: return false;
        }
        // Each entry is the hunk's settled kind, 24-bit length, 48-bit offset and 16-bit CRC,
        // big-endian, so the CRC is taken over the expanded map and not over the coded types.
        unsigned char* entry = expanded + uint64_t{i} * MAP_ENTRY_BYTES;
        entry[0] = hunk.kind;
        for (int b = 0; b < 3; ++b)
            entry[1 + b] = static_cast<unsigned char>(hunk.length >> (16 - 8 * b));
        for (int b = 0; b < 6; ++b)
            entry[4 + b] = static_cast<unsigned char>(hunk.offset >> (40 - 8 * b));
        entry[10] = static_cast<unsigned char>(hunk.crc >> 8);
        entry[11] = static_cast<unsigned char>(hunk.crc);
    }
    return !bits_overflowed(reader);
}

bool read_coded_map(DiscFile* file, uint64_t file_size, const ChdHeader& header, ChdHunk* hunks)
{
    // The map must at least hold its head, tested without underflow.
    if (header.map_offset > file_size || file_size - header.map_offset < MAP_HEAD_BYTES)
        return false;
    alignas(4096) unsigned char head_block[3 * DISC_SECTOR_SIZE];
    const unsigned char* head = chd_read_bytes(file, header.map_offset, MAP_HEAD_BYTES, head_block);
    if (head == nullptr)
        return false;
    uint32_t coded_bytes = chd_be32(head);
    uint64_t first_offset = chd_be48(head + 4);
    uint16_t map_crc = static_cast<uint16_t>(chd_be16(head + 10));
    uint32_t length_bits = head[12];
    uint32_t self_bits = head[13];
    uint32_t parent_bits = head[14];
    // A hunk takes at most 8 + 32 + 16 bits of the stream, the tree 16 codes
    // of up to 12: a longer stream is no map's.
    uint64_t longest = uint64_t{header.hunk_count} * 7 + 32;
    // Bit widths above 32 are refused along with a coded length beyond the file or beyond what the
    // hunks could take.
    if (coded_bytes > file_size - header.map_offset - MAP_HEAD_BYTES || coded_bytes > longest || length_bits > 32 ||
        self_bits > 32 || parent_bits > 32)
        return false;
    unsigned char* block = chd_block_get(coded_bytes);
    // Widened so that hunk_count * 12 cannot wrap.
    unsigned char* expanded = new (std::nothrow) unsigned char[uint64_t{header.hunk_count} * MAP_ENTRY_BYTES];
    HuffmanDecoder* decoder = new (std::nothrow) HuffmanDecoder;
    const unsigned char* coded =
        block == nullptr ? nullptr : chd_read_bytes(file, header.map_offset + MAP_HEAD_BYTES, coded_bytes, block);
    bool whole = false;
    if (coded != nullptr && expanded != nullptr && decoder != nullptr) {
        BitReader reader = bit_reader(coded, coded_bytes);
        // The order matters: the tree must be read before the types it decodes, and decode_places
        // switches on the kinds decode_types wrote; the first step that fails skips the rest.
        whole = huffman_read_tree_rle(*decoder, 16, 8, reader) &&
                decode_types(*decoder, reader, hunks, header.hunk_count) &&
                decode_places(header, first_offset, length_bits, self_bits, parent_bits, reader, hunks, expanded) &&
                chd_crc16(expanded, header.hunk_count * MAP_ENTRY_BYTES) == map_crc;
    }
    // Released on every path, including when an allocation or a read failed.
    delete decoder;
    delete[] expanded;
    chd_block_release(block);
    return whole;
}

// Every hunk inside the file, with a codec its header lists; self references
// followed back to the hunk holding the bytes; parent units inside the
// logical size (the parent's own size is checked when it is found).
bool check_places(uint64_t file_size, const ChdHeader& header, ChdHunk* hunks)
{
    for (uint32_t i = 0; i < header.hunk_count; ++i) {
        ChdHunk& hunk = hunks[i];
        // Set before the switch: a self reference's copy below replaces it with the earlier hunk's
        // own source.
        hunk.source = i;
        switch (hunk.kind) {
        case CHD_HUNK_SELF:
            // Earlier hunks are settled already: one step reaches the bytes.
            if (hunk.offset >= i)
                return false;
            // Hunk 9 naming hunk 4, which named hunk 1, copies hunk 4 as already replaced by hunk
            // 1, so hunk 9 gets hunk 1's entry with source 1.
            hunk = hunks[hunk.offset];
            break;
        case CHD_HUNK_PARENT:
            if (!header.has_parent)
                return false;
            break;
        case CHD_HUNK_ZEROS: break;
        default:
            // Codec slots 0 to 3 must name a codec in the header; stored hunks pass straight to
            // the bounds test.
            if (hunk.kind < CHD_HUNK_STORED && header.codecs[hunk.kind] == CHD_CODEC_NONE)
                return false;
            if (hunk.offset > file_size || hunk.length > file_size - hunk.offset)
                return false;
            break;
        }
    }
    return true;
}

} // namespace

bool chd_map_read(DiscFile* file, uint64_t file_size, const ChdHeader& header, ChdHunk* hunks)
{
    // Both maps go through the same check, which also settles every hunk's source.
    bool read = header.compressed ? read_coded_map(file, file_size, header, hunks)
                                  : read_plain_map(file, file_size, header, hunks);
    return read && check_places(file_size, header, hunks);
}
