// Why a CHD shows no volume, where the reason is the CHD's own and not
// damage: for a message that tells the user what to do.
#pragma once

enum ChdVerdict {
    CHD_VERDICT_READ,       // a CHD of a CD or DVD this reader reads (or a damaged one, or no CHD)
    CHD_VERDICT_OLD,        // a version before 5
    CHD_VERDICT_GDROM,      // a GD-ROM's
    CHD_VERDICT_NOT_DISC,   // a hard disk's or other media's: no CD or DVD
    CHD_VERDICT_NO_PARENT,  // a child whose parent is not in its folder
};

ChdVerdict chd_verdict(const char* path);
