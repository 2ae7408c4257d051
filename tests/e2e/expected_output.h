// What the tool prints for a conversion into out/disk, as the e2e tests expect
// it: one place for the texts every test compares with; and names in several
// scripts for the cases that convert from and to them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// The extension of part `part`: IMG, then 001, 002, ...
inline std::string part_extension(uint32_t part)
{
    char text[16];
    snprintf(text, sizeof text, "%03u", part);
    return part == 0 ? "IMG" : text;
}

// The line that starts copying part `part` from source into dest (out/disk).
inline std::string copying_line(const std::string& source, uint32_t part, const std::string& dest = "out/disk")
{
    return "\nCopying file " + source + "/KORVADIS." + part_extension(part) + " to " + dest + "." +
           part_extension(part) + "...";
}

// Standard output of a conversion from source over `parts` parts into dest (out/disk).
inline std::string converted_output(const std::string& source, uint32_t parts, const std::string& dest = "out/disk")
{
    std::string text = "\n";
    for (uint32_t part = 0; part < parts; ++part)
        text += std::string(part ? "\n" : "") + copying_line(source, part, dest);
    return text + "\nCompleted Successfuly\n";
}

// Standard output of a run without a console that finds no such part.
inline std::string absent_output(const std::string& source, const std::string& part)
{
    return "\nPlease insert disc for file " + source + "/KORVADIS." + part + " and press enter.\n\nUnable to open " +
           source + "/KORVADIS." + part + "\n";
}

// A name in each of several scripts (the cases under wine use the same, "_" for the blanks).
struct ScriptName {
    const char* script;
    const char* name;
};
inline const ScriptName SCRIPT_NAMES[] = {
    {"Cyrillic", "Резервная копия"},
    {"Japanese", "バックアップ日本語"},
    {"emoji", "Backup 📀💾"},
    {"accents", "Sauvegardé Ñandú Øre"},
};
