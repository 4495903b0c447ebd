#pragma once
// libgit2, loaded when a comparison first needs it rather than when a program starts: it
// brings about a dozen libraries of its own (TLS, SSH, Kerberos) whose loading would
// otherwise double the start-up of every `nuvrel-outline` run, which mostly needs no Git.
//
// Calls go through the table of the functions this folder uses, typed from libgit2's own
// header, so a changed signature fails to compile rather than at run time.

#include <git2.h>
#include <git2/sys/repository.h>

#include <QString>

namespace analysis {

#define NUVREL_GIT_FUNCTIONS(X)                                                              \
    X(blob_free)                                                                             \
    X(blob_lookup)                                                                           \
    X(blob_rawcontent)                                                                       \
    X(blob_rawsize)                                                                          \
    X(commit_author)                                                                         \
    X(commit_free)                                                                           \
    X(commit_id)                                                                             \
    X(commit_lookup)                                                                         \
    X(commit_parent_id)                                                                      \
    X(commit_parentcount)                                                                    \
    X(commit_summary)                                                                        \
    X(commit_tree)                                                                           \
    X(config_free)                                                                           \
    X(config_get_string)                                                                     \
    X(diff_buffers)                                                                          \
    X(diff_find_options_init)                                                                \
    X(diff_find_similar)                                                                     \
    X(diff_free)                                                                             \
    X(diff_get_delta)                                                                        \
    X(diff_num_deltas)                                                                       \
    X(diff_options_init)                                                                     \
    X(diff_tree_to_tree)                                                                     \
    X(diff_tree_to_workdir_with_index)                                                       \
    X(error_last)                                                                            \
    X(index_free)                                                                            \
    X(index_open)                                                                            \
    X(libgit2_init)                                                                          \
    X(libgit2_opts)                                                                          \
    X(merge_base)                                                                            \
    X(object_free)                                                                           \
    X(object_id)                                                                             \
    X(object_peel)                                                                           \
    X(odb_add_disk_alternate)                                                                \
    X(odb_free)                                                                              \
    X(odb_open)                                                                              \
    X(odb_read_header)                                                                       \
    X(oid_fromstrn)                                                                          \
    X(oid_tostr)                                                                             \
    X(repository_config_snapshot)                                                            \
    X(repository_free)                                                                       \
    X(repository_head_unborn)                                                                \
    X(repository_is_bare)                                                                    \
    X(repository_odb)                                                                        \
    X(repository_open_ext)                                                                   \
    X(repository_path)                                                                       \
    X(repository_set_index)                                                                  \
    X(repository_set_odb)                                                                    \
    X(repository_set_workdir)                                                                \
    X(repository_workdir)                                                                    \
    X(revparse)                                                                              \
    X(revparse_single)                                                                       \
    X(revwalk_free)                                                                          \
    X(revwalk_hide)                                                                          \
    X(revwalk_new)                                                                           \
    X(revwalk_next)                                                                          \
    X(revwalk_push)                                                                          \
    X(revwalk_simplify_first_parent)                                                         \
    X(revwalk_sorting)                                                                       \
    X(tree_entry_bypath)                                                                     \
    X(tree_entry_free)                                                                       \
    X(tree_entry_id)                                                                         \
    X(tree_entry_type)                                                                       \
    X(tree_free)

// libgit2's functions by their names without the "git_" prefix: git->diff_buffers(...).
struct GitLibrary {
#define NUVREL_GIT_MEMBER(name) decltype(&::git_##name) name = nullptr;
    NUVREL_GIT_FUNCTIONS(NUVREL_GIT_MEMBER)
#undef NUVREL_GIT_MEMBER
};

// The library, loaded and set up once for the whole process on the first call and left
// set up (every diff needs it; setting it up again per keystroke would be waste). Null,
// with `error` set to a sentence saying why, when it cannot be loaded. Any thread.
const GitLibrary *gitLibrary(QString *error);

// The library once gitLibrary() has given it: for freeing what it made.
const GitLibrary &loadedGitLibrary();

}  // namespace analysis
