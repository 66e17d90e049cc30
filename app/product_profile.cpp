/*
 * Holds the fixed data that sets this product apart: its names and registry key, the files of a
 * full set and of an update, and the disc's volume labels. The code elsewhere reads it through the
 * one productProfile object.
 */
#include "app/product_profile.h"

namespace {

// Position 0 is a placeholder: the entry stores the executable's name there before
// the engine copies the list, so the engine's copy always starts with the program.
const char* mainFileList[] = {
    "ExecuteProgram",
    "grd.pac",
    "vic.pac",
    "se.pac",
    "sse.pac",
    "mus.pac",
    "srp.pac",
    "ogg.dll",
    "vorbis.dll",
    "vorbisfile.dll",
    "readme.txt",
    "uninst.exe",
    "Agrd.pac",
    "Bgrd.pac",
    "Cgrd.pac",
    "Dgrd.pac",
    "Egrd.pac",
    "Fgrd.pac",
    "Ggrd.pac",
    "Hgrd.pac",
    "Setting.exe",
    "grd_2.pac",
    "vic_2.pac",
    "se_2.pac",
    "sse_2.pac",
    "mus_2.pac",
    "srp_2.pac",
    "debuglog.txt",
    "movie/movie01.mpg",
    "movie/movie02.mpg",
    "movie/movie03.mpg",
    "movie/movie04.mpg",
    "movie/movie05.mpg",
    "movie/movie06.mpg",
    "movie/movie07.mpg",
    "movie/movie08.mpg",
    "movie/movie09.mpg",
    "movie/movie10.mpg",
    "movie/movie11.mpg",
    "movie/movie12.mpg",
    "movie/movie13.mpg",
    "movie/movie14.mpg",
    "movie/movie15.mpg",
    "movie/movie16.mpg",
    "movie/movie17.mpg",
    "movie/movie18.mpg",
    "movie/movie19.mpg",
    "movie/movie20.mpg",
    nullptr,
};

// Like the other lists, it has no count and ends at nullptr, which must stay last.
const char* updateFileList[] = {
    "grd_2.pac", "vic_2.pac", "se_2.pac", "sse_2.pac", "mus_2.pac",
    "srp_2.pac", "srp_3.pac", "srp_4.pac", "srp_5.pac", "srp_6.pac",
    nullptr,
};

const char* volumeLabelList[] = {"Velmora", nullptr};

}  // namespace

// The values are matched to the fields by position. Several neighbours share a type, so two
// swapped lines would still compile. The maker and folder names also count towards the longest
// base that /DIR accepts.
ProductProfile productProfile = {
    "Velmora　セットアップ",
    "Velmora",
    "Zarvik",
    "Velmora",
    "Velmora.exe",
    "SOFTWARE\\Zarvik\\Velmora",
    2550,
    2550,
    2550,
    mainFileList,
    updateFileList,
    volumeLabelList,
    false,
};
