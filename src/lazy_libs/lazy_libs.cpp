// The HTTP, archive, database and journal libraries are loaded the first
// time one of their functions is called, not when the service library is:
// most commands never need them, and mapping them (with the dozens of
// libraries they pull in) was most of a one-call command's start-up.
//
// Each function below stands in for the library's own under the same name
// and forwards to it. The variadic curl_easy_setopt and curl_easy_getinfo
// take exactly one more argument, a long, a curl_off_t, a pointer or a
// function pointer: all passed as one 64-bit integer-class value here.
#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <mysql.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstdarg>
#include <mutex>
#include <string>

#include "base/error.h"

namespace {

void* Open(const char* soname) {
  void* h = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!h) throw base::Error(std::string("cannot load ") + soname + ": " + dlerror());
  return h;
}

template <typename Fn>
Fn Symbol(void* (*library)(), const char* name) {
  void* p = dlsym(library(), name);
  if (!p) throw base::Error(std::string("cannot load ") + name + ": " + dlerror());
  return reinterpret_cast<Fn>(p);
}

void* Curl() {
  static void* h = Open(QM_SONAME_CURL);
  return h;
}
void* Archive() {
  static void* h = Open(QM_SONAME_ARCHIVE);
  return h;
}
void* MariaDb() {
  static void* h = Open(QM_SONAME_MARIADB);
  return h;
}

}  // namespace

#define QM_FORWARD(lib, ret, name, params, args)                              \
  extern "C" ret name params {                                                \
    static auto fn = Symbol<ret(*) params>(lib, #name);                       \
    return fn args;                                                           \
  }

// libcurl
QM_FORWARD(Curl, CURLcode, curl_global_init, (long flags), (flags))
QM_FORWARD(Curl, CURL*, curl_easy_init, (void), ())
QM_FORWARD(Curl, CURLcode, curl_easy_perform, (CURL * c), (c))
QM_FORWARD(Curl, void, curl_easy_cleanup, (CURL * c), (c))
QM_FORWARD(Curl, void, curl_easy_reset, (CURL * c), (c))
QM_FORWARD(Curl, const char*, curl_easy_strerror, (CURLcode code), (code))
QM_FORWARD(Curl, curl_slist*, curl_slist_append, (curl_slist * list, const char* data), (list, data))
QM_FORWARD(Curl, void, curl_slist_free_all, (curl_slist * list), (list))

extern "C" CURLcode curl_easy_setopt(CURL* c, CURLoption option, ...) {
  static auto fn = Symbol<CURLcode (*)(CURL*, CURLoption, ...)>(Curl, "curl_easy_setopt");
  va_list ap;
  va_start(ap, option);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return fn(c, option, arg);
}

extern "C" CURLcode curl_easy_getinfo(CURL* c, CURLINFO info, ...) {
  static auto fn = Symbol<CURLcode (*)(CURL*, CURLINFO, ...)>(Curl, "curl_easy_getinfo");
  va_list ap;
  va_start(ap, info);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return fn(c, info, arg);
}

// libarchive
QM_FORWARD(Archive, archive*, archive_write_new, (void), ())
QM_FORWARD(Archive, int, archive_write_free, (archive * a), (a))
QM_FORWARD(Archive, const char*, archive_error_string, (archive * a), (a))
QM_FORWARD(Archive, int, archive_write_add_filter_gzip, (archive * a), (a))
QM_FORWARD(Archive, int, archive_write_set_filter_option,
           (archive * a, const char* m, const char* o, const char* v), (a, m, o, v))
QM_FORWARD(Archive, int, archive_write_set_format_pax_restricted, (archive * a), (a))
QM_FORWARD(Archive, int, archive_write_set_bytes_in_last_block, (archive * a, int n), (a, n))
QM_FORWARD(Archive, int, archive_write_open_fd, (archive * a, int fd), (a, fd))
QM_FORWARD(Archive, int, archive_write_header, (archive * a, archive_entry* e), (a, e))
QM_FORWARD(Archive, la_ssize_t, archive_write_data, (archive * a, const void* p, size_t n), (a, p, n))
QM_FORWARD(Archive, int, archive_write_finish_entry, (archive * a), (a))
QM_FORWARD(Archive, int, archive_write_close, (archive * a), (a))
QM_FORWARD(Archive, archive_entry*, archive_entry_new, (void), ())
QM_FORWARD(Archive, void, archive_entry_free, (archive_entry * e), (e))
QM_FORWARD(Archive, void, archive_entry_copy_stat, (archive_entry * e, const struct stat* st), (e, st))
QM_FORWARD(Archive, void, archive_entry_copy_pathname, (archive_entry * e, const char* s), (e, s))
QM_FORWARD(Archive, void, archive_entry_copy_uname, (archive_entry * e, const char* s), (e, s))
QM_FORWARD(Archive, void, archive_entry_copy_gname, (archive_entry * e, const char* s), (e, s))

// MariaDB Connector/C
QM_FORWARD(MariaDb, MYSQL*, mysql_init, (MYSQL * m), (m))
QM_FORWARD(MariaDb, int, mysql_options, (MYSQL * m, enum mysql_option o, const void* arg), (m, o, arg))
QM_FORWARD(MariaDb, MYSQL*, mysql_real_connect,
           (MYSQL * m, const char* host, const char* user, const char* pw, const char* db,
            unsigned int port, const char* socket, unsigned long flags),
           (m, host, user, pw, db, port, socket, flags))
QM_FORWARD(MariaDb, int, mysql_ping, (MYSQL * m), (m))
QM_FORWARD(MariaDb, void, mysql_close, (MYSQL * m), (m))
QM_FORWARD(MariaDb, const char*, mysql_error, (MYSQL * m), (m))
QM_FORWARD(MariaDb, int, mysql_query, (MYSQL * m, const char* q), (m, q))
QM_FORWARD(MariaDb, my_ulonglong, mysql_affected_rows, (MYSQL * m), (m))
QM_FORWARD(MariaDb, MYSQL_RES*, mysql_store_result, (MYSQL * m), (m))
QM_FORWARD(MariaDb, MYSQL_ROW, mysql_fetch_row, (MYSQL_RES * r), (r))
QM_FORWARD(MariaDb, void, mysql_free_result, (MYSQL_RES * r), (r))
QM_FORWARD(MariaDb, MYSQL_STMT*, mysql_stmt_init, (MYSQL * m), (m))
QM_FORWARD(MariaDb, int, mysql_stmt_prepare, (MYSQL_STMT * s, const char* q, unsigned long n), (s, q, n))
QM_FORWARD(MariaDb, my_bool, mysql_stmt_bind_param, (MYSQL_STMT * s, MYSQL_BIND* b), (s, b))
QM_FORWARD(MariaDb, my_bool, mysql_stmt_bind_result, (MYSQL_STMT * s, MYSQL_BIND* b), (s, b))
QM_FORWARD(MariaDb, int, mysql_stmt_execute, (MYSQL_STMT * s), (s))
QM_FORWARD(MariaDb, int, mysql_stmt_fetch, (MYSQL_STMT * s), (s))
QM_FORWARD(MariaDb, int, mysql_stmt_fetch_column,
           (MYSQL_STMT * s, MYSQL_BIND* b, unsigned int column, unsigned long offset), (s, b, column, offset))
QM_FORWARD(MariaDb, my_bool, mysql_stmt_close, (MYSQL_STMT * s), (s))
QM_FORWARD(MariaDb, const char*, mysql_stmt_error, (MYSQL_STMT * s), (s))

// libsystemd: only when logging into the journal. A journal that cannot be
// reached is an error value here, as the library's own would be.
extern "C" int sd_journal_sendv(const struct iovec* iov, int n) {
  static auto fn = []() -> int (*)(const struct iovec*, int) {
    void* h = dlopen(QM_SONAME_SYSTEMD, RTLD_NOW | RTLD_LOCAL);
    return h ? reinterpret_cast<int (*)(const struct iovec*, int)>(dlsym(h, "sd_journal_sendv"))
             : nullptr;
  }();
  return fn ? fn(iov, n) : -ENOSYS;
}
