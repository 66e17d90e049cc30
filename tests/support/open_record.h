#pragma once
// Where velmora_open_recorder finds the file it writes: a value under HKEY_CURRENT_USER.
#include <string>

constexpr const char* kOpenRecordKey = "Software\\Velmora tests";
constexpr const char* kOpenRecordValue = "OpenRecord";

namespace testing_support {

// Names the file the recorder writes; "" removes the value.
void setOpenRecord(const std::string& path);
// The record's third line, lowered: the file name of the program that started the
// recorder. What the desktop's shell starts is a child of Explorer, with its rights.
std::string openedBy(const std::string& record);

}  // namespace testing_support
