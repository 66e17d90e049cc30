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
};

constexpr UINT kNotice = MB_OK | MB_ICONWARNING;

const char* const kNotUpdated = "%s を更新できませんでした。\nゲームを終了してから、もう一度アップデートを行ってください。";

bool fixed(char* out, size_t capacity, const char* text) { return copyText(out, capacity, text); }

// The refusal, then the programs that hold the file or run from the folder when the
// system named any and the line fits.
bool notReplaced(const PlayerMessage& m, char* out, size_t capacity) {
    bool whole = formatText(out, capacity, kNotUpdated, m.parts[0]);
    if (!m.parts[1][0]) return whole;
    const size_t used = std::strlen(out);
    formatText(out + used, capacity - used, "\n使用中のプログラム: %s", m.parts[1]);
    return whole;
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
    {Message::UpdateDowngrade, "確認", kNotice,
     [](const PlayerMessage& m, char* out, size_t capacity) {
         return formatText(out, capacity,
                           "この更新の %s（%s）は、インストールされている %s（%s）より古い版です。\n"
                           "アップデートは行いませんでした。",
                           m.parts[0], m.parts[1], m.parts[0], m.parts[2]);
     }},
    {Message::LeftoverInWay, "確認", kNotice, leftoverInWay},
};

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
    return textOf(message.id).compose(message, out, capacity);
}

const char* messageCaption(Message id) { return textOf(id).caption; }

UINT messageStyle(Message id) { return textOf(id).style; }
