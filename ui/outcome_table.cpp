#include "ui/outcome_table.h"

namespace {

const OutcomeTexts kOutcomes[] = {
    {Outcome::Done, "終了", "done", kExitDone},
    {Outcome::Declined, "確認", "declined", kExitCancelled},
    {Outcome::Cancelled, "確認", "cancelled, every change taken back", kExitCancelled},
    {Outcome::NotInstalled, "確認", "no installation", kExitNotInstalled},
    {Outcome::FileHeld, "確認", "a file another program holds open", kExitHeldFile},
    {Outcome::RightsMissing, "確認", "no right to replace a file", kExitFailed},
    {Outcome::DiskFull, "確認", "not enough space", kExitDiskFull},
    {Outcome::LeftoverInWay, "確認", "a file an earlier run moved aside is in the way", kExitFailed},
    {Outcome::FolderUntrusted, "確認", "the recorded folder is not one the setup makes", kExitFailed},
    {Outcome::NothingShipped, "確認", "the update folder holds none of the game's files", kExitFailed},
    {Outcome::Downgrade, "確認", "the update is older than the installed game", kExitNewerInstalled},
    {Outcome::Failed, "確認", "failed", kExitFailed},
};

}  // namespace

const OutcomeTexts& outcomeTexts(Outcome outcome) {
    for (const OutcomeTexts& texts : kOutcomes) {
        if (texts.outcome == outcome) return texts;
    }
    return kOutcomes[sizeof kOutcomes / sizeof kOutcomes[0] - 1];
}
