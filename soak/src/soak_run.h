// The soak itself: the real window with its workers and threads, operated through its own
// buttons — "open", live view while people come and go, then one enrolment after another with a
// verification and identification sample now and then, then "close" — while a ProcessSampler
// logs the process once a second under the phase names below.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include "message_inbox.h"
#include "scanner_person.h"

class MainWindow;
class ProcessSampler;
class QPushButton;

namespace soak_phase {
constexpr const char *kIdle = "idle";      // window shown, scanner not opened yet
constexpr const char *kLive = "live";      // from the "open" click: live view, palm present
constexpr const char *kEnrol = "enrol";    // enrolments and their samples
constexpr const char *kClosed = "closed";  // from the "close" click until the end
}  // namespace soak_phase

struct SoakPlan {
    int liveMinutes = 10;
    int enrolments = 1000;
    int personSwitchSeconds = 20;  // live view: a new person this often
    int livePersonFirst = 1001;    // live view shows 1001, 1002, ... in turn
    int enrolPersonFirst = 2001;   // enrolment k holds person 2001 + (k - 1) % enrolPeople
    int enrolPeople = 25;
    int sampleEvery = 20;          // verify and identify an earlier ID after every 20th enrolment
    int impostorPersonFirst = 9001;  // never enrolled: the samples' impostors
    int idleSeconds = 3;           // before "open" and after "close"
    QString simTool;
};

// Counts of one kind of check.
struct CheckCount {
    int tried = 0;
    int passed = 0;
};

class SoakRun
{
public:
    SoakRun(MainWindow &window, ProcessSampler &sampler, const SoakPlan &plan);

    // False when the run could not go on (scanner or engine not started, an operation that
    // never ended, the simulator not answering): error() says why. Failed enrolments and
    // checks are results, not reasons to stop.
    bool run();
    QString error() const { return m_error; }
    // "key: value" lines of everything counted.
    QString report() const;

private:
    struct Enrolled {
        int id;
        int person;
    };

    bool openScanner();
    bool liveView();
    bool enrolAll();
    bool enrolOne(int id, int person);
    bool checkSample(int round);
    bool closeScanner();
    // Clicks `button` and waits until the dispatcher has finished the operation the click
    // queued; `lines` gets the message lines emitted meanwhile.
    bool operate(QPushButton *button, QStringList *lines, int timeoutMs = 60000);
    bool fail(const QString &why);
    void collectStrayLines();
    int personOfId(int id) const;

    MainWindow &m_window;
    ProcessSampler &m_sampler;
    SoakPlan m_plan;
    MessageInbox m_inbox;
    ScannerPerson m_scanner;
    QString m_error;

    QVector<Enrolled> m_enrolled;
    // Live view
    int m_livePeople = 0;
    int m_liveFrames = 0;
    int m_liveNotices = 0;
    double m_liveSeconds = 0;
    // Enrolments
    int m_enrolOk = 0;
    QMap<QString, int> m_enrolFailures;  // ending line -> count
    qint64 m_enrolMsMin = -1, m_enrolMsMax = 0, m_enrolMsTotal = 0;
    // Samples
    CheckCount m_genuineVerify, m_genuineIdentify, m_impostorVerify, m_impostorIdentify;
    int m_genuineScoreMin = 1001, m_impostorScoreMax = -1;
    QStringList m_checkFailures;  // the first few, as they were shown
    int m_strayLines = 0;          // lines outside the operations (refused palm notices)
    int m_logBlocks = 0, m_logChars = 0;
};
