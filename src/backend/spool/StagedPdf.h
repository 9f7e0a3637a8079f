#pragma once

// A job's PDF while the backend writes, checks and mends it through its own descriptor, open for
// reading and writing: an unnamed file of the spool folder (O_TMPFILE) that nobody else can see,
// or, where the file system has none, a file at a hidden partial name (PartialFileName), where the
// monitor does not take it for a job, locked (flock) for its whole life so that a later backend's
// StalePartialSweep knows its writer is alive. publish() gives it the published mode and puts
// that very file at its job name: the unnamed one is linked through its descriptor, the partial
// one renamed (so that it never has two names), and whatever stands at the job's name (a file, a
// folder, a link, a FIFO another user planted) is exchanged for it in one step
// (renameat2(RENAME_EXCHANGE)), so that no storm of entries planted again and again can keep the
// name; the planted entry is kept at a hidden name of the kind PlantedEntry gives, never followed
// or emptied. Once the file stands at its job name the job is delivered and publish() succeeds,
// whatever the monitor does with it meanwhile. Until then nothing of it is left when this goes, so
// a job that is refused, fails or is cancelled leaves nothing behind. Runs on the calling thread.

#include "foundation/Error.h"
#include "foundation/sharedtree/SharedFolderFiles.h"

#include <QString>

class StagedPdf
{
public:
    // Rounds of linking and exchanging, for a name that is planted and removed again and again
    // between the two.
    static constexpr int kPublishAttempts = 8;

    // The file is open for reading and writing in the folder: unnamed when partialName is null,
    // otherwise at that name and locked.
    StagedPdf(FileDescriptor folder, QString folderPath, QString jobName, FileDescriptor file,
              QString partialName = QString());
    StagedPdf(StagedPdf &&other) noexcept = default;
    StagedPdf &operator=(StagedPdf &&) = delete;
    ~StagedPdf();

    int descriptor() const { return m_file.get(); }
    // What messages call the file.
    QString description() const;

    // Once published, the PDF is the monitor's: it is neither closed early nor removed here, and
    // nothing the monitor does to it afterwards fails the job. Fails only for a fault of the
    // folder (or of its file system) or for a partial file another user holds a name of, never
    // for an entry at the job name.
    Result<Done> publish();

private:
    // The unnamed file: linked at its job name through its descriptor.
    Result<Done> linkAtJobName();
    // The file at a partial name: that name renamed to its job name, and what then stands there
    // checked to be this very file.
    Result<Done> renameAtJobName(const struct stat &own);
    Result<Done> checkPlacedFile(const struct stat &own) const;
    // Puts the file at the job's name in place of the entry standing there; false when the name
    // was free again by then.
    Result<bool> exchangeAtJobName();
    // Removes an earlier PDF of this backend's own that was moved aside from the job's name; what
    // another user planted stays where it was moved.
    void removeOwnStale(const QString &asideName) const;
    // A file at a partial name must still have that one name, its own: another user who renamed
    // it away (or linked it) holds it, and it is never made readable or published then.
    Result<Done> checkSoleName(const struct stat &own) const;
    Error inFolder(const Error &error) const;

    FileDescriptor m_folder;
    QString m_folderPath;
    QString m_jobName;
    FileDescriptor m_file;
    QString m_partialName;
    bool m_published = false;
};
