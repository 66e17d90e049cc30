#include <cstring>

#include "engine/code_page.h"
#include "engine/installation.h"
#include "engine/text_format.h"

DriveKind Installation::driveKind(const char* root, char* labelOut, size_t capacity) {
    DriveKind kind;
    WidePath wideRoot(root);
    switch (wideRoot ? GetDriveTypeW(wideRoot.text) : DRIVE_UNKNOWN) {
        case DRIVE_FIXED: kind = DriveFixed; break;
        case DRIVE_CDROM: kind = DriveCdrom; break;
        case DRIVE_REMOVABLE: kind = DriveRemovable; break;
        case DRIVE_RAMDISK: kind = DriveRamdisk; break;
        case DRIVE_REMOTE: kind = DriveRemote; break;
        default: kind = DriveUnknown; break;
    }

    // Only a CD-ROM can hold the disc. Any other drive is never asked for its label: a
    // mapped network drive that is offline answers only after the network's time-out.
    if (kind != DriveCdrom) return kind;
    wchar_t label[MAX_PATH + 1] = {};
    wchar_t fileSystem[MAX_PATH + 1];
    DWORD serial = 0, maxComponent = 0, flags = 0;
    // A label that Shift-JIS cannot hold matches no label the programs look for.
    if (wideRoot && GetVolumeInformationW(wideRoot.text, label, MAX_PATH + 1, &serial, &maxComponent, &flags,
                                          fileSystem, MAX_PATH + 1)) {
        char narrow[kTextCapacity];
        if (fromWide(narrow, sizeof narrow, label)) copyText(labelOut, capacity, narrow);
    }
    return kind;
}

void Installation::locateSource(const char* subdir, const char* probeFile) {
    // An empty drive must fail quietly instead of asking the user to insert a disc.
    UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

    bool found = false;
    char root[] = "c:\\";
    // A letter with no drive behind it is passed over without asking. A CD-ROM whose
    // label cannot be read keeps the empty label, which names no disc.
    const DWORD present = GetLogicalDrives();
    for (; root[0] <= 'z' && !found; ++root[0]) {
        if (!(present & (1u << (root[0] - 'a')))) continue;
        char label[kTextCapacity] = {};
        if (driveKind(root, label, sizeof label) != DriveCdrom) continue;
        for (int32_t i = 0; i < labelCount && volumeLabels && volumeLabels[i][0]; ++i) {
            if (std::strcmp(label, volumeLabels[i]) != 0) continue;
            sourceDir[0] = '\0';
            char drive[] = {root[0], ':', '\0'};
            copyText(sourceDir, sizeof sourceDir, drive);

            char probe[kTextCapacity];
            if (!formatText(probe, sizeof probe, "%s\\%s\\%s", sourceDir, subdir, probeFile)) continue;
            WidePath wideProbe(probe);
            UniqueStream stream(wideProbe ? _wfopen(wideProbe.text, L"r") : nullptr);
            if (stream) {
                found = true;
                break;
            }
        }
    }
    SetErrorMode(previousMode);

    if (!found) moduleFolder(sourceDir, sizeof sourceDir);
}
