// What the tool prints converting a set of parts from a disc image (KORVADIS.*
// into out/disk.*), shared by the e2e tests of the image readers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline bool write_bytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}

inline std::string suffix(uint32_t part)
{
    char text[16];
    snprintf(text, sizeof text, "%03u", part);
    return part == 0 ? "IMG" : text;
}

// Standard output of a conversion from source over `parts` parts into out/disk.
inline std::string converted_output(const std::string& source, uint32_t parts)
{
    std::string text = "\n";
    for (uint32_t part = 0; part < parts; ++part)
        text += std::string(part ? "\n" : "") + "\nCopying file " + source + "/KORVADIS." + suffix(part) +
                " to out/disk." + suffix(part) + "...";
    return text + "\nCompleted Successfuly\n";
}

// Standard output of a run whose first part is not in source.
inline std::string absent_output(const std::string& source, const std::string& part)
{
    return "\nPlease insert disc for file " + source + "/KORVADIS." + part + " and press enter.\n\nUnable to open " +
           source + "/KORVADIS." + part + "\n";
}
