// Header read, signature test, end-marker test and final header rewrite.
#include "transfer/image_header.h"

#include <cstring>

#include "platform/dest_file.h"
#include "source/source_file.h"
#include "transfer/run_state.h"

// Reads one whole sector but keeps only its first HEADER_SIZE bytes; on a short read it fails
// before touching header.
int read_header(SourceFile* source, unsigned char* buffer, ImageHeader& header)
{
    if (source_read(source, buffer, SECTOR_SIZE) != SECTOR_SIZE)
        return STATUS_SOURCE_READ;
    memcpy(header.bytes, buffer, HEADER_SIZE);
    // The copy starts with the header sector itself.
    source_seek(source, 0);
    return STATUS_OK;
}

Signature classify_signature(const ImageHeader& header)
{
    if (memcmp(header.bytes, "QRV", SIGNATURE_SIZE) == 0)
        return SIGNATURE_QRV;
    if (memcmp(header.bytes, "IMG", SIGNATURE_SIZE) == 0)
        return SIGNATURE_IMG;
    return SIGNATURE_OTHER;
}

// A sector is the end marker when its leading identity bytes and every identity range equal the
// header's; the bytes outside them may differ.
bool is_end_marker(const unsigned char* sector, const ImageHeader& header)
{
    if (memcmp(sector, header.bytes, LEADING_IDENTITY_LENGTH) != 0)
        return false;
    for (const IdentityRange& range : IDENTITY_RANGES)
        if (memcmp(sector + range.offset, header.bytes + range.offset, range.length) != 0)
            return false;
    return true;
}

// Puts the "IMG" signature into header, then writes the header over the start of the reopened
// destination.
int finalise_image(const char* path, ImageHeader& header)
{
    memcpy(header.bytes, "IMG", SIGNATURE_SIZE);
    int dest = dest_reopen(path);
    if (dest == NO_DEST)
        return STATUS_DEST_OPEN;
    int status = dest_write(dest, header.bytes, HEADER_SIZE) == HEADER_SIZE ? STATUS_OK : STATUS_DEST_WRITE;
    // A failed close turns even a whole write into STATUS_DEST_WRITE, since the data may not have
    // reached the disk.
    if (!dest_close(dest))
        status = STATUS_DEST_WRITE;
    return status;
}
