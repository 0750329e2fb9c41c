/*
 * Translates a libzip error into the host's ZipError. Selected libzip codes map to fixed reasons,
 * and system failures keep their OS error code. Anything else becomes an invalid-archive error
 * carrying libzip's own text. The int overload wraps a bare libzip code in a temporary zip_error_t
 * and passes it on.
 */
#include "zip_failure.hpp"

namespace kelm::backup {

ZipError zip_failure(zip_error_t* error) {
    // A lambda, so libzip's text is turned into a string only in the cases that report it.
    auto message = [&] { return std::string(zip_error_strerror(error)); };
    switch (zip_error_code_zip(error)) {
        case ZIP_ER_NOZIP:
            return ZipError::invalid(zip_reason::no_end_record);
        case ZIP_ER_EXISTS:
            return ZipError::invalid(zip_reason::duplicate_filename);
        case ZIP_ER_CRC:
            return ZipError::io(fs::IoError::with_message(zip_reason::invalid_checksum));
        case ZIP_ER_COMPNOTSUPP:
            return ZipError::unsupported(zip_reason::compression_method);
        case ZIP_ER_ENCRNOTSUPP:
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
            return ZipError::unsupported(zip_reason::password_required);
        case ZIP_ER_MULTIDISK:
        case ZIP_ER_OPNOTSUPP:
            return ZipError::unsupported(message());
        // Damaged entry data is met while reading, like a failing disk.
        case ZIP_ER_ZLIB:
        case ZIP_ER_COMPRESSED_DATA:
        case ZIP_ER_EOF:
            return ZipError::io(fs::IoError::with_message(message()));
        default:
            break;
    }
    // Reached only when no libzip code above matched: an error whose system part is an OS errno
    // and nonzero keeps that code, so the caller sees the disk's own reason.
    if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0) {
        return ZipError::io(fs::IoError(zip_error_code_system(error)));
    }
    return ZipError::invalid(message());
}

ZipError zip_failure(int libzip_code) {
    zip_error_t error;
    zip_error_init_with_code(&error, libzip_code);
    ZipError failure = zip_failure(&error);
    zip_error_fini(&error);
    return failure;
}

}  // namespace kelm::backup
