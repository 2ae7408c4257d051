// A medium's file: the platform's file, or the ECM reader in its place.
#include "source/medium/medium_file.h"

#include <new>

#include "source/medium/ecm/ecm_file.h"

namespace {

// An ECM file's reader closes the file it reads with.
void medium_file_close_parts(DiscFile* disc, EcmFile* ecm)
{
    if (ecm != nullptr)
        ecm_close(ecm);
    else
        disc_close(disc);
}

} // namespace

struct MediumFile {
    DiscFile* disc;  // the file as it lies (an ECM file's, its reader's)
    EcmFile* ecm;    // nullptr: the file is read as it lies
};

MediumFile* medium_file_open(const char* path)
{
    DiscFile* disc = nullptr;
    EcmFile* ecm = nullptr;
    if (ecm_named(path) && disc_path_kind(path) == PATH_FILE) {
        bool is_ecm = false;
        ecm = ecm_open(path, is_ecm);
        // An ECM file that cannot be read is not read as the bytes it holds.
        if (is_ecm && ecm == nullptr)
            return nullptr;
    }
    disc = ecm != nullptr ? ecm_disc(ecm) : disc_open(path);
    if (disc == nullptr)
        return nullptr;
    MediumFile* file = new (std::nothrow) MediumFile{disc, ecm};
    if (file == nullptr)
        medium_file_close_parts(disc, ecm);
    return file;
}

uint64_t medium_file_size(MediumFile* file)
{
    return file->ecm != nullptr ? ecm_size(file->ecm) : disc_size(file->disc);
}

uint32_t medium_file_read_at(MediumFile* file, uint64_t position, unsigned char* buffer, uint32_t count)
{
    return file->ecm != nullptr ? ecm_read_at(file->ecm, position, buffer, count)
                                : disc_read_at(file->disc, position, buffer, count);
}

void medium_file_close(MediumFile* file)
{
    medium_file_close_parts(file->disc, file->ecm);
    delete file;
}

void medium_file_read_ahead(MediumFile* file)
{
    // The ECM reader reads its file through the cache already.
    if (file->ecm == nullptr)
        disc_read_ahead(file->disc);
}

DiscFile* medium_file_disc(MediumFile* file)
{
    return file->disc;
}

bool medium_files_confirm(const char** failed_path)
{
    return ecm_confirm_all(failed_path);
}
