#include "app/library_search.h"

#include "engine/late_bound.h"

// From here on a library asked for by its bare name, by this program or by a system
// library on its behalf, comes from the system folder only: never from the program's
// folder, which may be a download folder holding anyone's look-alike, nor from the
// current one. Where the system lacks the first call, the second still takes the
// current folder out of the search but leaves the program's folder in it, which is why
// the program names every library it loads itself by its full path.
void restrictLibrarySearch() {
    late::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryA("");
}
