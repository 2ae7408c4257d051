/* A slow disk for the benchmark: a FUSE file system serving one read-write
 * file, kept in a backing file, whose writes are let through at no more than
 * a set rate, as a USB stick or a network share takes them. Put a loop device
 * on the file and a file system on that, and the destination is slow for
 * every writer alike: the kernel's write-back as much as direct writes.
 *
 * usage: slow_disk --rate MIB_PER_S BACKING MOUNTPOINT   (serves MOUNTPOINT/disk)
 *
 * Runs in the foreground and single-threaded, so writes are taken one at a
 * time; reads are not slowed. Unmount it to end it. The file bypasses the
 * page cache (direct_io), so every write the kernel is asked for arrives
 * here when it is made. */
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const char file_path[] = "/disk";
static int backing_fd = -1;
static double bytes_per_ns;
static struct timespec free_at; /* when the last write taken has been "written" */

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    (void)fi;
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (strcmp(path, file_path) != 0)
        return -ENOENT;
    struct stat backing;
    if (fstat(backing_fd, &backing) != 0)
        return -errno;
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = backing.st_size;
    return 0;
}

static int fs_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                      struct fuse_file_info* fi, enum fuse_readdir_flags flags)
{
    (void)offset, (void)fi, (void)flags;
    if (strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buffer, ".", NULL, 0, 0);
    fill(buffer, "..", NULL, 0, 0);
    fill(buffer, file_path + 1, NULL, 0, 0);
    return 0;
}

static int fs_open(const char* path, struct fuse_file_info* fi)
{
    if (strcmp(path, file_path) != 0)
        return -ENOENT;
    fi->direct_io = 1;
    fi->keep_cache = 0;
    return 0;
}

static int fs_read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path, (void)fi;
    ssize_t got = pread(backing_fd, buffer, size, offset);
    return got < 0 ? -errno : (int)got;
}

static long long ns_of(struct timespec t)
{
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* Each write takes size / rate after the later of now and the end of the write before. */
static void take_time(size_t size)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long start = ns_of(now) > ns_of(free_at) ? ns_of(now) : ns_of(free_at);
    long long end = start + (long long)((double)size / bytes_per_ns);
    free_at.tv_sec = end / 1000000000LL;
    free_at.tv_nsec = end % 1000000000LL;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &free_at, NULL) == EINTR) {
    }
}

static int fs_write(const char* path, const char* buffer, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path, (void)fi;
    take_time(size);
    ssize_t put = pwrite(backing_fd, buffer, size, offset);
    return put < 0 ? -errno : (int)put;
}

static int fs_fsync(const char* path, int datasync, struct fuse_file_info* fi)
{
    (void)path, (void)datasync, (void)fi;
    return 0; /* the backing file's durability is not what is measured */
}

static int fs_truncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    (void)path, (void)fi;
    return ftruncate(backing_fd, size) == 0 ? 0 : -errno;
}

static void* fs_init(struct fuse_conn_info* conn, struct fuse_config* config)
{
    (void)conn;
    config->direct_io = 1;
    config->kernel_cache = 0;
    return NULL;
}

static const struct fuse_operations operations = {
    .getattr = fs_getattr,
    .open = fs_open,
    .read = fs_read,
    .write = fs_write,
    .fsync = fs_fsync,
    .truncate = fs_truncate,
    .readdir = fs_readdir,
    .init = fs_init,
};

static int usage(void)
{
    fprintf(stderr, "usage: slow_disk --rate MIB_PER_S BACKING MOUNTPOINT\n");
    return 2;
}

int main(int argc, char** argv)
{
    if (argc != 5 || strcmp(argv[1], "--rate") != 0)
        return usage();
    char* end;
    double rate = strtod(argv[2], &end);
    if (end == argv[2] || *end != '\0' || rate <= 0)
        return usage();
    bytes_per_ns = rate * 1048576.0 / 1e9;
    backing_fd = open(argv[3], O_RDWR | O_CLOEXEC);
    if (backing_fd == -1) {
        perror(argv[3]);
        return 1;
    }
    char* fuse_argv[] = {argv[0], "-f", "-s", "-o", "fsname=slow_disk,subtype=slow_disk", argv[4], NULL};
    return fuse_main(6, fuse_argv, &operations, NULL);
}
