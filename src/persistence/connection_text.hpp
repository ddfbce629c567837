// The text a store's connections are opened with. A store reads its connection string
// alone: libpq fills every setting the string leaves out from an environment variable
// (PGHOST, PGPORT, PGPASSWORD, ...) and looks a missing password up in ~/.pgpass, so the
// text given to libpq names, for each setting whose variable is set, the value libpq takes
// when that variable is unset, and leads the password file lookup nowhere unless the string
// names a password file itself. The variables are those libpq reports, so a newer libpq's
// are covered too. PGSERVICE is the one libpq reads whatever the text says: with it set,
// every setting that has a variable is named, so a service can fill none of them. The
// process's environment is never changed.
#pragma once

#include <string>

#include "persistence/conninfo.hpp"

namespace vaskor::persistence {

// `settings` completed as above, in libpq's keyword=value form.
// Empty values stay empty: the keyword=value form keeps them, where libpq's array form would
// let the variable fill them.
std::string connection_text(const ConnSettings& settings);

}  // namespace vaskor::persistence
