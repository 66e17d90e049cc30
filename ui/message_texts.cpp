#include "ui/message_texts.h"

#include <cstring>

#include "engine/replacement_set.h"
#include "engine/text_format.h"

namespace {

using Compose = bool (*)(const PlayerMessage& m, char* out, size_t capacity);

struct MessageText {
    Message id;
    const char* caption;
    UINT style;
    Compose compose;
    size_t capacity = 1024;
};

constexpr UINT kNotice = MB_OK | MB_ICONWARNING;
constexpr UINT kQuestion = MB_YESNO | MB_ICONQUESTION;

const char* const kNotUpdated = "%s を更新できませんでした。\nゲームを終了してから、もう一度アップデートを行ってください。";

bool fixed(char* out, size_t capacity, const char* text) { return copyText(out, capacity, text); }

// The room of a list of programs or files inside a text: a long list must leave the
// text's own words room.
constexpr size_t kListCapacity = 768;

// "Velmora.exe（プロセス ID 1234）" for each program, joined by "、"; a list that does not
// fit ends with the programs named so far. Empty when none is named.
void programList(const PlayerMessage& m, char (&out)[kListCapacity]) {
    out[0] = '\0';
    size_t used = 0;
    for (const NamedProgram& program : m.programs) {
        if (!formatText(out + used, sizeof out - used, "%s%s（プロセス ID %lu）", used ? "、" : "",
                        program.name.c_str(), static_cast<unsigned long>(program.processId))) {
            break;
        }
        used += std::strlen(out + used);
    }
}

// The files joined by "、"; those that no longer fit are counted ("ほか 3 個"), room
// being kept for the count. Never empty when any file is given.
void fileList(const PlayerMessage& m, char (&out)[kListCapacity]) {
    out[0] = '\0';
    size_t used = 0;
    int notNamed = 0;
    for (const std::string& name : m.files) {
        if (notNamed == 0 && used + name.size() + 24 < sizeof out &&
            formatText(out + used, sizeof out - used, "%s%s", used ? "、" : "", name.c_str())) {
            used += std::strlen(out + used);
        } else {
            ++notNamed;
        }
    }
    if (notNamed > 0) formatText(out + used, sizeof out - used, " ほか %d 個", notNamed);
}

// what, then the programs that hold the file or run from the folder when the system named
// any and the line fits.
bool withPrograms(bool whole, const PlayerMessage& m, char* out, size_t capacity) {
    char programs[kListCapacity];
    programList(m, programs);
    if (!programs[0]) return whole;
    const size_t used = std::strlen(out);
    formatText(out + used, capacity - used, "\n使用中のプログラム: %s", programs);
    return whole;
}

bool notReplaced(const PlayerMessage& m, char* out, size_t capacity) {
    return withPrograms(formatText(out, capacity, kNotUpdated, m.parts[0]), m, out, capacity);
}

bool journalNotWritten(const PlayerMessage& m, char* out, size_t capacity, const char* state) {
    return formatText(out, capacity, "アップデートの記録 %s を書き込めませんでした。\n%s\n%s", m.parts[0], m.parts[1], state);
}

const char* const kUnchanged = "ゲームのファイルは変更されていません。";
const char* const kUnchangedAfterRepair =
    "前回のアップデートの修復でゲームのファイルを変更しました。このアップデートでは変更していません。";

bool leftoverInWay(const PlayerMessage& m, char* out, size_t capacity) {
    char reason[1024];
    switch (static_cast<LeftoverBlock>(m.kind)) {
        case LeftoverBlock::FolderAtName:
            formatText(reason, sizeof reason, "%s にフォルダがあるため、元に戻せません。", m.parts[1]);
            break;
        case LeftoverBlock::FolderAsLeftover:
            formatText(reason, sizeof reason, "同じ名前のフォルダがあるため、片付けられません。");
            break;
        case LeftoverBlock::None:
            // Only the journal is left: the repair found it unreadable, or files that are
            // not as it has them, and left everything as it stands.
            formatText(reason, sizeof reason,
                       "この記録を読み取れないか、記録と合わないファイルがあるため、ファイルをそのままにしてあります。");
            break;
        default:
            formatText(reason, sizeof reason, "読み取り専用か、ほかのプログラムが使用しているため、片付けられません。");
            break;
    }
    return formatText(out, capacity,
                      "前回のアップデートで残ったファイルがあります。\n%s\n%s\nこれを取り除いてから、もう一度%sを行ってください。",
                      m.parts[0], reason, m.operation == LeftoverOperation::Uninstall ? "アンインストール" : "アップデート");
}

// "<what>\nエラー <n>: <the system's text>", or without the text when the system has
// none; what alone when that does not fit.
bool withError(const char* what, const PlayerMessage& m, char* out, size_t capacity) {
    if (formatText(out, capacity, "%s\nエラー %s%s%s", what, m.parts[1], m.parts[2][0] ? ": " : "", m.parts[2])) {
        return true;
    }
    return copyText(out, capacity, what);
}

bool setupNotCopiedName(const PlayerMessage& m, char* out, size_t capacity) {
    if (m.parts[0][0] && formatText(out, capacity, "%s をコピーできませんでした。", m.parts[0])) return true;
    return copyText(out, capacity, "セットアップをコピーできませんでした。");
}

const char* const kNotRemoved = "%s を削除できませんでした。\nゲームを終了してから、もう一度アンインストールを行ってください。";

const MessageText kTexts[] = {
    {Message::None, "確認", kNotice, [](const PlayerMessage&, char* out, size_t capacity) { return fixed(out, capacity, ""); }},
    {Message::UpdateDone, "終了", kNotice,
     [](const PlayerMessage&, char* out, size_t capacity) { return fixed(out, capacity, "アップデートが完了しました。"); }},
    {Message::UpdateCancelled, "確認", kNotice,
     [](const PlayerMessage&, char* out, size_t capacity) {
         return formatText(out, capacity, "アップデートを中止しました。\n%s", kUnchanged);
     }},
    {Message::UpdateCancelledAfterRepair, "確認", kNotice,
     [](const PlayerMessage&, char* out, size_t capacity) {
         return formatText(out, capacity, "アップデートを中止しました。\n%s", kUnchangedAfterRepair);
     }},
    {Message::UpdateNotReplaced, "確認", kNotice, notReplaced},
    {Message::UpdateNoRights, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return formatText(out, capacity,
                           "%s を更新できませんでした。\nこのファイルを変更する権限がありません。\n"
                           "ファイルのアクセス許可を確認してから、もう一度アップデートを行ってください。",
                           m.parts[0]);
     }},
    {Message::UpdateFolderUntrusted, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return formatText(out, capacity,
                           "インストール先のフォルダが、セットアップの作るフォルダではありません。\n%s\nアップデートは行いませんでした。",
                           m.parts[0]);
     }},
    {Message::UpdateSourceLinked, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return formatText(out, capacity,
                           "アップデートのフォルダの %s は、リンクか、ほかの名前も持つファイルです。\n"
                           "%s\\%s フォルダを確認してください。\nアップデートは行いませんでした。",
                           m.parts[0], m.parts[1], m.parts[2]);
     }},
    {Message::UpdateNothingShipped, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return formatText(out, capacity,
                           "アップデートするファイルが見つかりませんでした。\n%s\\%s フォルダを確認してください。",
                           m.parts[0], m.parts[1]);
     }},
    {Message::UpdateJournalNotWritten, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) { return journalNotWritten(m, out, capacity, kUnchanged); }},
    {Message::UpdateJournalNotWrittenAfterRepair, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return journalNotWritten(m, out, capacity, kUnchangedAfterRepair);
     }},
    {Message::UpdateJournalStillCommitting, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return journalNotWritten(
             m, out, capacity,
             "アップデートは途中で止まっています。次にこのプログラムを起動したときに、アップデートを仕上げます。");
     }},
    {Message::UpdateDigestMismatch, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return formatText(out, capacity,
                           "更新のファイル %s の内容が、一覧と合いません。\n"
                           "更新をダウンロードし直してから、もう一度アップデートを行ってください。\n"
                           "ゲームのファイルは変更されていません。",
                           m.parts[0]);
     }},
    {Message::UpdateUnsigned, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return formatText(out, capacity,
                           "この更新には、%s の署名がありません。\n署名のある更新だけを受け付けます。\n"
                           "アップデートは行いませんでした。",
                           m.parts[0]);
     }},
    {Message::UpdateNotVerified, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return formatText(out, capacity,
                           "この更新が %s の作ったものであることを確かめられませんでした。\n%s\n"
                           "アップデートは行いませんでした。",
                           m.parts[0], m.parts[1]);
     }},
    {Message::UpdateManifestUnreadable, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return formatText(out, capacity, "更新の一覧 %s を読み取れませんでした。\nアップデートは行いませんでした。",
                           m.parts[0]);
     }},
    {Message::UpdateForOtherProduct, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return formatText(out, capacity, "この更新は %s のものです。\nアップデートは行いませんでした。", m.parts[0]);
     }},
    {Message::UpdateFileWrongSize, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return formatText(out, capacity,
                           "更新のファイル %s の大きさが、一覧と合いません。\n"
                           "更新をダウンロードし直してから、もう一度アップデートを行ってください。",
                           m.parts[0]);
     }},
    {Message::UpdateFileMissing, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return formatText(out, capacity,
                           "更新のファイル %s が見つかりません。\n"
                           "更新のファイルをすべて展開してから、もう一度アップデートを行ってください。",
                           m.parts[0]);
     }},
    {Message::UpdateFileTooLarge, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return formatText(out, capacity,
                           "更新のファイル %s は大きすぎるため、コピーできません（扱えるのは 4 GB 未満のファイルです）。\n"
                           "アップデートは行いませんでした。",
                           m.parts[0]);
     }},
    {Message::UpdateDowngrade, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return formatText(out, capacity,
                           "この更新の %s（%s）は、インストールされている %s（%s）より古い版です。\n"
                           "アップデートは行いませんでした。",
                           m.parts[0], m.parts[1], m.parts[0], m.parts[2]);
     }},
    {Message::LeftoverInWay, "確認", kNotice, leftoverInWay},
    {Message::InstallFolderQuestion, "確認", kQuestion,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         // The medium too: a disc with the game's label wins over the setup's own folder.
         if (m.parts[2][0]) {
             return formatText(out, capacity, "%s\nフォルダを作成します。\nコピー元: %s（ディスク %s）\nよろしいですか？",
                               m.parts[0], m.parts[1], m.parts[2]);
         }
         return formatText(out, capacity, "%s\nフォルダを作成します。\nコピー元: %s\nよろしいですか？", m.parts[0],
                           m.parts[1]);
     }},
    {Message::InstallFolderNotMade, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return formatText(out, capacity, "%s フォルダを作成できませんでした。", m.parts[0]) ||
                copyText(out, capacity, "フォルダを作成できませんでした。");
     }},
    {Message::InstallNoSource, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return formatText(out, capacity, "インストールするファイルが見つかりませんでした。\n%s フォルダを確認してください。",
                           m.parts[0]) ||
                copyText(out, capacity, "インストールするファイルが見つかりませんでした。");
     }},
    {Message::InstallDiskFull, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return formatText(out, capacity,
                           "%s ドライブの空き容量が足りません。\n今現在のドライブの容量は %sMです。\nインストールするには 約%sMの容量が必要です。",
                           m.parts[0], m.parts[1], m.parts[2]);
     },
     256},
    {Message::InstallSetupNotCopiedName, "確認", kNotice, setupNotCopiedName},
    {Message::InstallSetupNotCopied, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         char what[1024];
         setupNotCopiedName(m, what, sizeof what);
         return withError(what, m, out, capacity);
     }},
    {Message::InstallGroupNotMade, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         char what[1024];
         if (!m.parts[0][0] ||
             !formatText(what, sizeof what, m.kind == 1 ? "%s フォルダを作成できませんでした。" : "%s を作成できませんでした。",
                         m.parts[0])) {
             copyText(what, sizeof what, "スタートメニューに登録できませんでした。");
         }
         return withError(what, m, out, capacity);
     }},
    {Message::InstallWritingRecord, "確認", kNotice,
     [](const PlayerMessage&, char* out, size_t capacity) {
         return fixed(out, capacity, "レジストリにゲーム情報を書き込んでいます。");
     }},
    {Message::InstallMakingGroup, "確認", kNotice,
     [](const PlayerMessage&, char* out, size_t capacity) { return fixed(out, capacity, "スタートメニューに登録しています。"); }},
    {Message::InstallDone, "終了", kNotice,
     [](const PlayerMessage&, char* out, size_t capacity) { return fixed(out, capacity, "インストールが完了しました。"); }},
    {Message::UninstallFolderNotFound, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return formatText(out, capacity, "インストール先のフォルダが見つかりませんでした。\n%s", m.parts[0]) ||
                copyText(out, capacity, "インストール先のフォルダが見つかりませんでした。");
     }},
    {Message::UninstallQuestion, "確認", kQuestion,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return formatText(out, capacity, "%s のアンインストールを開始します。\n開始してもよろしいですか？", m.parts[0]);
     },
     256},
    {Message::UninstallProgramRuns, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         char programs[kListCapacity];
         programList(m, programs);
         char format[256];
         return (programs[0] && formatText(format, sizeof format, "%s\n使用中のプログラム: %%s", kNotRemoved) &&
                 formatText(out, capacity, format, m.parts[0], programs)) ||
                formatText(out, capacity, kNotRemoved, m.parts[0]);
     },
     1536},
    {Message::UninstallFileHeld, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return withPrograms(formatText(out, capacity, kNotRemoved, m.parts[0]), m, out, capacity);
     }},
    {Message::UninstallFileLeft, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         const bool whole = formatText(out, capacity,
                                       "%s を削除できませんでした。\n%s（エラー %s）\nもう一度アンインストールを行ってください。",
                                       m.parts[0], m.parts[1], m.parts[2]);
         if (m.files.empty()) return whole;
         char files[kListCapacity];
         fileList(m, files);
         const size_t used = std::strlen(out);
         formatText(out + used, capacity - used, "\n残っているファイル: %s", files);
         return whole;
     },
     1536},
    {Message::UninstallDone, "終了", kNotice,
     [](const PlayerMessage&, char* out, size_t capacity) { return fixed(out, capacity, "アンインストールが完了しました。"); }},
    {Message::ProgramsNamed, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         char programs[kListCapacity];
         programList(m, programs);
         return copyText(out, capacity, programs);
     }},
    {Message::FilesNamed, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         char files[kListCapacity];
         fileList(m, files);
         return copyText(out, capacity, files);
     }},
};

// The spinner's four characters, in their order.
const char* const kSpinner[4] = {"｜", "／", "―", "＼"};

const MessageText& textOf(Message id) {
    for (const MessageText& text : kTexts) {
        if (text.id == id) return text;
    }
    return kTexts[0];
}

}  // namespace

bool composeMessage(const PlayerMessage& message, char* out, size_t capacity) {
    if (capacity == 0) return false;
    out[0] = '\0';
    const MessageText& text = textOf(message.id);
    return text.compose(message, out, capacity < text.capacity ? capacity : text.capacity);
}

const char* messageCaption(Message id) { return textOf(id).caption; }

UINT messageStyle(Message id) { return textOf(id).style; }

bool isQuestion(Message id) { return (textOf(id).style & MB_TYPEMASK) == MB_YESNO; }

const char* spinnerCharacter(uint32_t turn) { return kSpinner[turn % 4]; }

bool composeCopyingLine(const char* name, uint32_t spinnerTurn, char* out, size_t capacity) {
    return formatText(out, capacity, "%s %s", name, spinnerCharacter(spinnerTurn));
}
