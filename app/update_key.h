#pragma once
// The resource of VelmoraUpdate.exe that holds the maker's public key (a P-256
// BCRYPT_ECCPUBLIC_BLOB), which a signed update's manifest must verify with. The build
// takes it from the key file it is given (VELMORA_UPDATE_KEY), or from a development key
// it makes under build/.
#define IDR_UPDATE_KEY 140
