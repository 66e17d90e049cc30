// The update's check of its folder against the maker's manifest: the manifest beside the
// updater, the files it lists, and the version it brings against the installed one. Every
// refusal here comes before any file of the game is touched.
#include <cstring>
#include <cwchar>
#include <string>

#include "engine/code_page.h"
#include "engine/file_version.h"
#include "engine/installation.h"
#include "engine/long_path.h"
#include "engine/run_log.h"
#include "engine/signed_update.h"
#include "engine/text_format.h"
#include "engine/unique_handle.h"
#include "engine/update.h"

namespace {

// Names in the log every file under folder that the manifest does not list: none of them is
// copied. Explorer leaves desktop.ini and Thumbs.db in folders it showed. Bounded like the
// manifest itself; a name Shift-JIS cannot hold is named by what it can.
void logUnlisted(const UpdateManifest& manifest, const std::wstring& folder, const std::string& prefix, int depth,
                 size_t& seen) {
    WIN32_FIND_DATAW entry;
    UniqueFind search(FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (!search || depth > 8) return;
    do {
        if (std::wcscmp(entry.cFileName, L".") == 0 || std::wcscmp(entry.cFileName, L"..") == 0) continue;
        if (++seen > 2 * kManifestMostFiles) return;
        char name[kManifestNameCapacity];
        if (!fromWide(name, sizeof name, entry.cFileName)) copyText(name, sizeof name, "?");
        const std::string relative = prefix + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            logUnlisted(manifest, folder + L"\\" + entry.cFileName, relative + "/", depth + 1, seen);
        } else if (!manifest.find(relative.c_str())) {
            logStep("not in the update's manifest, passed over: %s", relative.c_str());
        }
    } while (FindNextFileW(search.get(), &entry));
}

}  // namespace

Outcome Updater::refuseUnverified(const char* subject, Message id, const char* detail) {
    report_.explain(id, detail);
    return report_.endWith(Outcome::Failed, subject);
}

Outcome Updater::checkSignedUpdate(SignedUpdate& verified) {
    char manifestPath[1024];
    if (!formatText(manifestPath, sizeof manifestPath, "%s\\%s", installation_.sourceDir, kManifestName)) {
        return refuseUpdate(Outcome::Failed, kManifestName);
    }
    WidePath wideManifest(manifestPath);
    const bool haveManifest = wideManifest && GetFileAttributesW(wideManifest.text) != INVALID_FILE_ATTRIBUTES;
    char installedProgram[1024];
    char newProgram[1024];
    const char* const program = installation_.mainFiles[0];
    if (!formatText(installedProgram, sizeof installedProgram, "%s\\%s", installation_.installDir, program) ||
        !formatText(newProgram, sizeof newProgram, "%s\\%s\\%s", installation_.sourceDir, installation_.sourceSubdir,
                    program)) {
        return refuseUpdate(Outcome::Failed, program);
    }
    char newVersion[kManifestTextCapacity] = {};
    if (!haveManifest) {
        if (state.signedUpdateRequired) {
            logStep("the update folder has no manifest, and this product takes only a signed update");
            return refuseUnverified(kManifestName, Message::UpdateUnsigned, installation_.makerFolder);
        }
        // The copy gives the installed file the source's times as they are when it
        // starts: the version read leaves them as they were.
        readFileVersion(newProgram, newVersion, sizeof newVersion);
    } else {
        std::string why;
        const ManifestReading reading =
            readManifest(wideManifest.text, state.updateKey, state.updateKeySize, verified.manifest_, &why);
        if (reading == ManifestReading::Unreadable || reading == ManifestReading::NotSigned) {
            logStep("the update's manifest %s %s", manifestPath,
                    reading == ManifestReading::Unreadable ? "cannot be read" : "is not signed by the maker's key");
            report_.explain(Message::UpdateNotVerified, installation_.makerFolder, manifestPath);
            return report_.endWith(Outcome::Failed, manifestPath);
        }
        if (reading == ManifestReading::Malformed) {
            logStep("the update's manifest %s is signed but refused: %s", manifestPath, why.c_str());
            return refuseUnverified(manifestPath, Message::UpdateManifestUnreadable, manifestPath);
        }
        const UpdateManifest& manifest = verified.manifest_;
        if (std::strcmp(manifest.product, installation_.productTitle) != 0) {
            logStep("the update's manifest is for %s", manifest.product);
            return refuseUnverified(manifestPath, Message::UpdateForOtherProduct, manifest.product);
        }
        // Every listed file must be there whole: a cut-off download or a partial unpack is
        // refused before anything is copied, never applied in part.
        for (const ManifestFile& file : manifest.files) {
            char source[1024];
            if (!formatText(source, sizeof source, "%s\\%s\\%s", installation_.sourceDir, installation_.sourceSubdir,
                            file.name)) {
                return refuseUpdate(Outcome::Failed, file.name);
            }
            wchar_t longSource[kLongPathCapacity];
            WIN32_FILE_ATTRIBUTE_DATA data;
            const bool there = longPathOf(source, L"", longSource, kLongPathCapacity) &&
                               GetFileAttributesExW(longSource, GetFileExInfoStandard, &data) &&
                               !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
            const uint64_t size = there ? (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow : 0;
            if (!there || size != file.size) {
                logStep("%s: %s (the manifest lists %llu bytes)", source,
                        there ? "not of the listed size" : "missing", static_cast<unsigned long long>(file.size));
                return refuseUnverified(source, there ? Message::UpdateFileWrongSize : Message::UpdateFileMissing, source);
            }
        }
        copyText(newVersion, sizeof newVersion, manifest.version);
        logStep("the update's manifest is signed by the maker: %s %s, %u files", manifest.product,
                manifest.version[0] ? manifest.version : "(no version)", static_cast<unsigned>(manifest.files.size()));
        verified.signed_ = true;
        char folder[1024];
        size_t seen = 0;
        if (formatText(folder, sizeof folder, "%s\\%s", installation_.sourceDir, installation_.sourceSubdir)) {
            wchar_t longFolder[kLongPathCapacity];
            if (longPathOf(folder, L"", longFolder, kLongPathCapacity)) logUnlisted(manifest, longFolder, "", 0, seen);
        }
    }
    // Never back to an older game. Where either side has no version resource, no rule applies.
    char installedVersion[kManifestTextCapacity] = {};
    uint16_t newer[4];
    uint16_t older[4];
    if (newVersion[0] && readFileVersion(installedProgram, installedVersion, sizeof installedVersion) &&
        parseVersion(newVersion, newer) && parseVersion(installedVersion, older) && compareVersions(newer, older) < 0) {
        logStep("the update brings %s %s, older than the installed %s", program, newVersion, installedVersion);
        report_.explain(Message::UpdateDowngrade, program, newVersion, installedVersion);
        return report_.endWith(Outcome::Downgrade, newProgram);
    }
    return Outcome::Done;
}
