#include "app/help_text.h"

namespace {

// The exit codes are those of the outcomes (ui/outcome_table.cpp) and the start-up; the options
// are those nameOf (app/command_line.cpp) takes for the program. No line starts with a
// program's name and a blank: in the log that is how a run's header line begins.
const char kSetupHelp[] =
    "使い方: VelmoraSetup.exe [オプション]\n"
    "なしでは、セットアップの画面を開きます。\n"
    "\n"
    "/S　画面を出さずにインストール\n"
    "/S /UNINSTALL　同じくアンインストール\n"
    "/UNINSTALL　確認してアンインストール\n"
    "/DIR=<基点>　既定 c:\\Program Files\n"
    "　ゲームは <基点>\\Zarvik\\Velmora へ\n"
    "/ITEMS=grd,vic,mus　追加する項目\n"
    "　既定はすべて、/ITEMS= でなし\n"
    "/TYPE=full　すべてのファイル\n"
    "/TYPE=partial　主なファイルだけ\n"
    "/DIR・/ITEMS・/TYPE は /S と使います\n"
    "/LOG=<ファイル>　ログの場所\n"
    "　既定 %TEMP%\\VelmoraSetup.log\n"
    "/? または /HELP　この説明だけを出します\n"
    "- でも可、大文字と小文字は区別なし\n"
    "\n"
    "終了コード（/S と /UNINSTALL）\n"
    "0　完了（インストール済みも）\n"
    "32　ファイルが使用中（ゲームなど）\n"
    "87　コマンドラインの誤り\n"
    "112　ディスクの空きが不足\n"
    "1602　取り消し（変更は元どおり）\n"
    "1603　失敗（理由はログに）\n"
    "1605　インストールされていません\n"
    "1618　セットアップか更新が実行中";

const char kUpdateHelp[] =
    "使い方: VelmoraUpdate.exe [オプション]\n"
    "横の Velmora フォルダの新しいファイルで\n"
    "インストールしたゲームを更新します。\n"
    "\n"
    "/S　画面を出さずに更新します\n"
    "/LOG=<ファイル>　ログの場所\n"
    "　既定 %TEMP%\\VelmoraUpdate.log\n"
    "/LOG は /S とともに使います\n"
    "/? または /HELP　この説明だけを出します\n"
    "- でも可、大文字と小文字は区別なし\n"
    "\n"
    "終了コード（/S のとき）\n"
    "0　完了\n"
    "32　ファイルが使用中（ゲームなど）\n"
    "87　コマンドラインの誤り\n"
    "112　ディスクの空きが不足\n"
    "1602　取り消し（変更は元どおり）\n"
    "1603　失敗（理由はログに）\n"
    "1605　インストールされていません\n"
    "1618　セットアップか更新が実行中\n"
    "1638　より新しい版がインストール済み\n"
    "\n"
    "update-manifest.txt があれば、\n"
    "署名と各ファイルを確かめます";

}  // namespace

const char* helpText(ProgramKind program) { return program == ProgramKind::Setup ? kSetupHelp : kUpdateHelp; }

const char* helpCaption(ProgramKind program) {
    return program == ProgramKind::Setup ? "VelmoraSetup.exe のヘルプ" : "VelmoraUpdate.exe のヘルプ";
}
