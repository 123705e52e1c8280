#pragma once

// Another program's lock at an exact moment, as no second connection can
// take one: between a write's commit and the reads that follow it inside
// one call of the data set. While a RefusedReads lives, files SQLite opens
// go through it; once armed, every read lock after the next write lock is
// let go (or from RefuseNow) is refused, as a busy file refuses it, until
// Allow. The engine's
// busy wait sleeps not at all meanwhile, so a refusal costs no time.
// Rollback-journal files only: it lends no shared memory for a WAL.

#include <cstring>

#include <sqlite3.h>

namespace vandrel::testing {

class RefusedReads {
public:
    RefusedReads()
    {
        s_self = this;
        m_base = sqlite3_vfs_find(nullptr);
        m_methods.iVersion = 1;
        m_methods.xClose = close;
        m_methods.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 at) {
            return real(f)->pMethods->xRead(real(f), b, n, at);
        };
        m_methods.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 at) {
            return real(f)->pMethods->xWrite(real(f), b, n, at);
        };
        m_methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
            return real(f)->pMethods->xTruncate(real(f), size);
        };
        m_methods.xSync
            = [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); };
        m_methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
            return real(f)->pMethods->xFileSize(real(f), size);
        };
        m_methods.xLock = lock;
        m_methods.xUnlock = unlock;
        m_methods.xCheckReservedLock = [](sqlite3_file* f, int* out) {
            return real(f)->pMethods->xCheckReservedLock(real(f), out);
        };
        m_methods.xFileControl = [](sqlite3_file* f, int op, void* arg) {
            return real(f)->pMethods->xFileControl(real(f), op, arg);
        };
        m_methods.xSectorSize
            = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
        m_methods.xDeviceCharacteristics
            = [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };

        m_vfs.iVersion = 1;
        m_vfs.szOsFile = static_cast<int>(sizeof(File));
        m_vfs.mxPathname = m_base->mxPathname;
        m_vfs.zName = "vandrel-refused-reads";
        m_vfs.xOpen = open;
        m_vfs.xDelete = [](sqlite3_vfs*, const char* name, int sync) {
            return s_self->m_base->xDelete(s_self->m_base, name, sync);
        };
        m_vfs.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
            return s_self->m_base->xAccess(s_self->m_base, name, flags, out);
        };
        m_vfs.xFullPathname = [](sqlite3_vfs*, const char* name, int size, char* out) {
            return s_self->m_base->xFullPathname(s_self->m_base, name, size, out);
        };
        m_vfs.xRandomness = [](sqlite3_vfs*, int size, char* out) {
            return s_self->m_base->xRandomness(s_self->m_base, size, out);
        };
        m_vfs.xSleep = [](sqlite3_vfs*, int microseconds) { return microseconds; };
        m_vfs.xCurrentTime = [](sqlite3_vfs*, double* now) {
            return s_self->m_base->xCurrentTime(s_self->m_base, now);
        };
        m_vfs.xGetLastError = [](sqlite3_vfs*, int size, char* out) {
            return s_self->m_base->xGetLastError(s_self->m_base, size, out);
        };
        sqlite3_vfs_register(&m_vfs, 1);
    }

    ~RefusedReads()
    {
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(m_base, 1);
        s_self = nullptr;
    }

    RefusedReads(const RefusedReads&) = delete;
    RefusedReads& operator=(const RefusedReads&) = delete;

    /// Read locks are refused from the moment the next write lock is let go.
    void RefuseAfterNextWrite() { m_armed = true; }
    /// Read locks are refused from now on.
    void RefuseNow() { m_refusing = true; }
    /// Every lock is granted again.
    void Allow()
    {
        m_armed = false;
        m_refusing = false;
    }
    /// How many read locks were refused.
    int Refused() const { return m_refused; }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        int level;
    };

    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    static int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out)
    {
        auto* file = reinterpret_cast<File*>(f);
        sqlite3_vfs* base = s_self->m_base;
        file->base.pMethods = nullptr;
        file->level = SQLITE_LOCK_NONE;
        file->real = static_cast<sqlite3_file*>(sqlite3_malloc(base->szOsFile));
        if (!file->real) {
            return SQLITE_NOMEM;
        }
        std::memset(file->real, 0, static_cast<std::size_t>(base->szOsFile));
        const int rc = base->xOpen(base, name, file->real, flags, out);
        if (file->real->pMethods) {
            file->base.pMethods = &s_self->m_methods;
        } else {
            sqlite3_free(file->real);
            file->real = nullptr;
        }
        return rc;
    }

    static int close(sqlite3_file* f)
    {
        auto* file = reinterpret_cast<File*>(f);
        const int rc = file->real->pMethods->xClose(file->real);
        sqlite3_free(file->real);
        file->real = nullptr;
        return rc;
    }

    static int lock(sqlite3_file* f, int level)
    {
        auto* file = reinterpret_cast<File*>(f);
        if (level == SQLITE_LOCK_SHARED && s_self->m_refusing) {
            ++s_self->m_refused;
            return SQLITE_BUSY;
        }
        const int rc = file->real->pMethods->xLock(file->real, level);
        if (rc == SQLITE_OK) {
            file->level = level;
        }
        return rc;
    }

    static int unlock(sqlite3_file* f, int level)
    {
        auto* file = reinterpret_cast<File*>(f);
        if (file->level >= SQLITE_LOCK_RESERVED && level < SQLITE_LOCK_RESERVED
            && s_self->m_armed) {
            s_self->m_armed = false;
            s_self->m_refusing = true;
        }
        file->level = level;
        return file->real->pMethods->xUnlock(file->real, level);
    }

    static inline RefusedReads* s_self = nullptr;
    sqlite3_vfs* m_base = nullptr;
    sqlite3_vfs m_vfs {};
    sqlite3_io_methods m_methods {};
    bool m_armed = false;
    bool m_refusing = false;
    int m_refused = 0;
};

} // namespace vandrel::testing
