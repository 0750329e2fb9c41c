// libzip's failures as ZipError, with the reasons that the commands name.
#pragma once

#include <zip.h>

#include "backup_error.hpp"

namespace kelm::backup {

ZipError zip_failure(zip_error_t* error);
ZipError zip_failure(int libzip_code);

}  // namespace kelm::backup
