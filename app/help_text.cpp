#include "app/help_text.h"

namespace {

// The exit codes are those of exitCodeFor and the start-up (app/silent_run.h); the options
// are those nameOf (app/command_line.cpp) takes for the program.
const char kSetupHelp[] =
    "VelmoraSetup.exe [オプション]\n"
    "オプションがなければ、セットアップの画面を開きます。\n"
    "\n"
    "/S　画面を出さずにインストールします。\n"
    "/S /UNINSTALL　画面を出さずにアンインストールします。\n"
    "/UNINSTALL　確認してからアンインストールします。\n"
    "/DIR=<フォルダ>　インストール先の基点（既定 c:\\Program Files）。\n"
    "　ゲームは <フォルダ>\\Zarvik\\Velmora に入ります。\n"
    "/ITEMS=<項目>　追加する項目 grd,vic,mus（コンマ区切り）。\n"
    "　既定はすべて、/ITEMS= だけなら追加なし。\n"
    "/TYPE=full|partial　full はすべてのファイル、\n"
    "　partial は主なファイルだけ（既定はすべて）。\n"
    "/DIR・/ITEMS・/TYPE は /S とともに使います。\n"
    "/LOG=<ファイル>　ログ（既定 %TEMP%\\VelmoraSetup.log）。\n"
    "/? または /HELP　この説明を出します（ほかは何もしません）。\n"
    "大文字と小文字は区別しません。/ の代わりに - も使えます。\n"
    "\n"
    "終了コード（/S と /UNINSTALL のとき）\n"
    "0　完了（インストール済みのときも）\n"
    "32　ファイルがほかのプログラムに使われています\n"
    "87　コマンドラインが正しくありません\n"
    "112　ディスクの空きが足りません\n"
    "1602　取り消しました（元に戻しました）\n"
    "1603　失敗しました（理由はログにあります）\n"
    "1605　インストールされていません\n"
    "1618　セットアップかアップデートが実行中です\n";

const char kUpdateHelp[] =
    "VelmoraUpdate.exe [オプション]\n"
    "オプションがなければ、アップデートの画面を開きます。\n"
    "このプログラムの横の Velmora フォルダのファイルで、\n"
    "インストールされたゲームを新しくします。\n"
    "\n"
    "/S　画面を出さずにアップデートします。\n"
    "/LOG=<ファイル>　ログ（既定 %TEMP%\\VelmoraUpdate.log）。\n"
    "　/S とともに使います。\n"
    "/? または /HELP　この説明を出します（ほかは何もしません）。\n"
    "大文字と小文字は区別しません。/ の代わりに - も使えます。\n"
    "\n"
    "終了コード（/S のとき）\n"
    "0　完了\n"
    "32　ファイルがほかのプログラムに使われています\n"
    "87　コマンドラインが正しくありません\n"
    "112　ディスクの空きが足りません\n"
    "1602　取り消しました（元に戻しました）\n"
    "1603　失敗しました（理由はログにあります）\n"
    "1605　ゲームがインストールされていません\n"
    "1618　セットアップかアップデートが実行中です\n";

}  // namespace

const char* helpText(ProgramKind program) { return program == ProgramKind::Setup ? kSetupHelp : kUpdateHelp; }

const char* helpCaption(ProgramKind program) {
    return program == ProgramKind::Setup ? "VelmoraSetup.exe のヘルプ" : "VelmoraUpdate.exe のヘルプ";
}
