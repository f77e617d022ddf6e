/* The floor the benchmarks compare with: each job done with the fewest system
 * calls a program can use, and no other work (no checks of names, no log, no
 * messages). Built by bench/common.sh with cc -O2.
 *
 *   floor extract PACKAGE WORKDIR
 *       writes every member of a package as WORKDIR/EXT/BASE_NAME, as
 *       sorvane-cli names them for plain names: the package is read in 1 MiB
 *       windows, each extension folder made once and held open, each file
 *       made with one openat(O_CREAT|O_EXCL), one write and a close.
 *   floor copy FROM TO
 *       copies the regular files of folder FROM into a new folder TO (cp -r
 *       of a flat folder): per file open, read, close, then openat(O_EXCL),
 *       write, close in the held-open target folder.
 *   floor cat LIST OUT
 *       joins the files LIST names (one path a line) into the new file OUT
 *       and makes it durable (fsync), as cat + sync does: per file open,
 *       read, close; OUT written in 1 MiB writes.
 */
#define _GNU_SOURCE
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define WINDOW (1u << 20)

static void die(const char *what, const char *name) {
    fprintf(stderr, "floor: %s %s: %s\n", what, name, strerror(errno));
    exit(1);
}

static uint32_t u32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

/* Writes all n bytes (a short write is continued). */
static void put(int fd, const char *p, size_t n, const char *name) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) die("write", name);
        p += w;
        n -= (size_t)w;
    }
}

/* ---- extract ---- */

static int pkg;
static unsigned char *window;
static uint64_t window_at = 0, window_len = 0;
static unsigned char *big;
static size_t big_size = 0;

/* The package's bytes [at, at + n): from the window, or read. */
static const unsigned char *bytes(uint64_t at, size_t n) {
    if (at >= window_at && at + n <= window_at + window_len) return window + (at - window_at);
    if (n <= WINDOW) {
        ssize_t got = pread(pkg, window, WINDOW, (off_t)at);
        if (got < (ssize_t)n) die("read", "package");
        window_at = at;
        window_len = (uint64_t)got;
        return window;
    }
    if (n > big_size) {
        free(big);
        big = malloc(n);
        big_size = n;
        if (!big) die("malloc", "");
    }
    if (pread(pkg, big, n, (off_t)at) != (ssize_t)n) die("read", "package");
    return big;
}

struct folder {
    char ext[25];
    int fd;
};

static int extract(const char *path, const char *work) {
    pkg = open(path, O_RDONLY | O_CLOEXEC);
    if (pkg < 0) die("open", path);
    window = malloc(WINDOW);
    const unsigned char *head = bytes(0, 41);
    const unsigned count = head[11] | head[12] << 8;
    const unsigned char *dir = bytes(41, 8 * (size_t)count);
    uint32_t *offsets = malloc(sizeof(uint32_t) * (count + 1));
    for (unsigned i = 0; i < count; ++i) offsets[i] = u32(dir + 8 * i + 4);

    const char *slash = strrchr(path, '/');
    char base[256];
    snprintf(base, sizeof base, "%s", slash ? slash + 1 : path);
    char *dot = strchr(base, '.');
    if (dot) *dot = 0;

    if (mkdir(work, 0777) != 0 && errno != EEXIST) die("mkdir", work);
    const int workfd = open(work, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (workfd < 0) die("open", work);
    struct folder folders[256];
    int nfolders = 0;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char *rec = bytes(offsets[i], 28);
        char name[25];
        memcpy(name, rec, 24);
        name[24] = 0;
        const uint32_t size = u32(rec + 24);
        if (strchr(name, '/') || strchr(name, '\\')) {
            fprintf(stderr, "floor: member name %s is not a plain name\n", name);
            return 1;
        }
        char ext[25] = "";
        const char *last = strrchr(name, '.');
        if (last) {
            snprintf(ext, sizeof ext, "%s", last + 1);
            for (char *c = ext; *c; ++c) *c = (char)toupper((unsigned char)*c);
        }
        int fd = workfd;
        if (ext[0]) {
            int k = 0;
            while (k < nfolders && strcmp(folders[k].ext, ext) != 0) ++k;
            if (k == nfolders) {
                if (nfolders == 256) { fprintf(stderr, "floor: over 256 extensions\n"); return 1; }
                if (mkdirat(workfd, ext, 0777) != 0 && errno != EEXIST) die("mkdir", ext);
                strcpy(folders[k].ext, ext);
                folders[k].fd = openat(workfd, ext, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (folders[k].fd < 0) die("open", ext);
                ++nfolders;
            }
            fd = folders[k].fd;
        }
        char file[300];
        snprintf(file, sizeof file, "%s_%s", base, name);
        const int out = openat(fd, file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out < 0) die("create", file);
        if (size) put(out, (const char *)bytes(offsets[i] + 28u, size), size, file);
        close(out);
    }
    return 0;
}

/* ---- copy ---- */

static int copy(const char *from, const char *to) {
    const int src = open(from, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (src < 0) die("open", from);
    if (mkdir(to, 0777) != 0) die("mkdir", to);
    const int dst = open(to, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dst < 0) die("open", to);
    DIR *d = fdopendir(dup(src));
    size_t cap = WINDOW;
    char *buf = malloc(cap);
    struct dirent *e;
    while ((e = readdir(d)) != NULL) {
        if (e->d_type != DT_REG) continue;
        const int in = openat(src, e->d_name, O_RDONLY | O_CLOEXEC);
        if (in < 0) die("open", e->d_name);
        size_t used = 0;
        for (;;) {
            if (used == cap) {
                cap *= 2;
                buf = realloc(buf, cap);
            }
            ssize_t got = read(in, buf + used, cap - used);
            if (got < 0) die("read", e->d_name);
            used += (size_t)got;
            /* A regular file read short has ended. */
            if (used < cap) break;
        }
        close(in);
        const int out = openat(dst, e->d_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out < 0) die("create", e->d_name);
        put(out, buf, used, e->d_name);
        close(out);
    }
    return 0;
}

/* ---- cat ---- */

static int cat(const char *list, const char *path) {
    FILE *names = fopen(list, "r");
    if (!names) die("open", list);
    const int out = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) die("create", path);
    char *buf = malloc(WINDOW);
    size_t used = 0;
    char line[4096];
    while (fgets(line, sizeof line, names)) {
        line[strcspn(line, "\r\n")] = 0;
        if (!line[0]) continue;
        const int in = open(line, O_RDONLY | O_CLOEXEC);
        if (in < 0) die("open", line);
        for (;;) {
            if (used == WINDOW) {
                put(out, buf, used, path);
                used = 0;
            }
            ssize_t got = read(in, buf + used, WINDOW - used);
            if (got < 0) die("read", line);
            used += (size_t)got;
            if (used < WINDOW) break;
        }
        close(in);
    }
    put(out, buf, used, path);
    if (fsync(out) != 0) die("fsync", path);
    close(out);
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 4 && strcmp(argv[1], "extract") == 0) return extract(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "copy") == 0) return copy(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "cat") == 0) return cat(argv[2], argv[3]);
    fprintf(stderr, "usage: floor extract PACKAGE WORKDIR | floor copy FROM TO | floor cat LIST OUT\n");
    return 2;
}
