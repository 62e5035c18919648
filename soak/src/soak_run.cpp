#include "soak_run.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextEdit>
#include <QVariant>

#include <atomic>
#include <memory>

#include "event_wait.h"
#include "operate.h"
#include "process_sampler.h"
#include "support/window_probe.h"
#include "xvbiometric.h"
#include "xvsensor.h"

namespace {

QString t(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

int scoreIn(const QString &line)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("score:(\\d+)")).match(line);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The line an operation ended with, for the failure counts; "(none)" when it showed nothing.
QString endingOf(const QStringList &lines)
{
    return lines.isEmpty() ? QStringLiteral("(none)") : lines.last().trimmed();
}

constexpr int kMaxCheckFailuresKept = 10;

}  // namespace

SoakRun::SoakRun(MainWindow &window, ProcessSampler &sampler, const SoakPlan &plan)
    : m_window(window), m_sampler(sampler), m_plan(plan), m_scanner(plan.simTool)
{
    MainWindowProbe probe(m_window);
    m_inbox.listenTo(probe.sensor());
    m_inbox.listenTo(probe.biometric());
    m_enrolled.reserve(plan.enrolments);
}

bool SoakRun::fail(const QString &why)
{
    m_error = why;
    return false;
}

bool SoakRun::run()
{
    m_sampler.start(soak_phase::kIdle);
    waitServingEvents([] { return false; }, m_plan.idleSeconds * 1000);
    const bool done = openScanner() && liveView() && enrolAll() && closeScanner();
    MainWindowProbe probe(m_window);
    const QTextDocument *log = probe.ui()->textEdit->document();
    m_logBlocks = log->blockCount();
    m_logChars = log->characterCount();
    return done;
}

bool SoakRun::operate(QPushButton *button, QStringList *lines, int timeoutMs)
{
    collectStrayLines();
    button->click();
    // Queued behind the click, so it runs in the dispatcher's thread once the operation the
    // click started has returned (palm notices queued in between change nothing).
    auto finished = std::make_shared<std::atomic<bool>>(false);
    MainWindowProbe probe(m_window);
    QMetaObject::invokeMethod(probe.operate(), [finished] { finished->store(true); },
                              Qt::QueuedConnection);
    if (!waitServingEvents([&finished] { return finished->load(); }, timeoutMs))
        return fail(QStringLiteral("'%1' did not end within %2 s")
                        .arg(button->text()).arg(timeoutMs / 1000));
    *lines = m_inbox.take();
    return true;
}

void SoakRun::collectStrayLines()
{
    m_strayLines += m_inbox.take().size();
}

bool SoakRun::openScanner()
{
    m_sampler.setPhase(soak_phase::kLive);
    MainWindowProbe probe(m_window);
    QStringList lines;
    if (!operate(probe.ui()->pushButton_open, &lines))
        return false;
    if (!lines.contains(t("采集设备打开成功！")) || lines.value(lines.size() - 1) != t("算法初始化成功\n"))
        return fail(QStringLiteral("open: ") + lines.join(QStringLiteral(" | ")));
    QString why;
    if (!m_scanner.bind(&why))
        return fail(why);
    return true;
}

bool SoakRun::liveView()
{
    QElapsedTimer live;
    live.start();
    const qint64 endMs = qint64(m_plan.liveMinutes) * 60000;
    const int frames = m_scanner.frameCount();
    const int notices = m_scanner.noticeCount();
    for (int i = 0; live.elapsed() < endMs; ++i) {
        QString why;
        if (!m_scanner.show(m_plan.livePersonFirst + i, &why))
            return fail(why);
        ++m_livePeople;
        const qint64 next = qMin(endMs, qint64(i + 1) * m_plan.personSwitchSeconds * 1000);
        waitServingEvents([] { return false; }, int(qMax<qint64>(0, next - live.elapsed())));
    }
    m_liveSeconds = live.elapsed() / 1000.0;
    m_liveFrames = m_scanner.frameCount() - frames;
    m_liveNotices = m_scanner.noticeCount() - notices;
    if (m_liveNotices == 0)
        return fail(QStringLiteral("live view: the engine found no palm in %1 frames").arg(m_liveFrames));
    return true;
}

bool SoakRun::enrolAll()
{
    m_sampler.setPhase(soak_phase::kEnrol);
    for (int id = 1; id <= m_plan.enrolments; ++id) {
        if (!enrolOne(id, m_plan.enrolPersonFirst + (id - 1) % m_plan.enrolPeople))
            return false;
        if (id % m_plan.sampleEvery == 0 && !m_enrolled.isEmpty()
            && !checkSample(id / m_plan.sampleEvery))
            return false;
    }
    return true;
}

bool SoakRun::enrolOne(int id, int person)
{
    QString why;
    if (!m_scanner.show(person, &why))
        return fail(why);
    MainWindowProbe probe(m_window);
    probe.ui()->lineEdit_id->setText(QString::number(id));
    QElapsedTimer took;
    took.start();
    QStringList lines;
    if (!operate(probe.ui()->pushButton_enroll, &lines))
        return false;
    const qint64 ms = took.elapsed();
    m_enrolMsMin = m_enrolMsMin < 0 ? ms : qMin(m_enrolMsMin, ms);
    m_enrolMsMax = qMax(m_enrolMsMax, ms);
    m_enrolMsTotal += ms;
    if (lines.value(lines.size() - 1) == t("ID:%1 登记模板成功!\n").arg(id)) {
        ++m_enrolOk;
        m_enrolled.append({id, person});
    } else {
        ++m_enrolFailures[endingOf(lines)];
    }
    return true;
}

int SoakRun::personOfId(int id) const
{
    for (const Enrolled &e : m_enrolled) {
        if (e.id == id)
            return e.person;
    }
    return 0;
}

// One earlier enrolment, chosen by a fixed stride through the enrolled IDs: its person is
// verified against its ID and identified among all; then a person never enrolled must be
// refused by both.
bool SoakRun::checkSample(int round)
{
    const Enrolled pick = m_enrolled.at(int((qint64(round) * 7919) % m_enrolled.size()));
    MainWindowProbe probe(m_window);
    Ui::MainWindow *ui = probe.ui();
    const QString idText = QString::number(pick.id);
    auto note = [this](const QString &what, const QStringList &lines) {
        if (m_checkFailures.size() < kMaxCheckFailuresKept)
            m_checkFailures << what + QStringLiteral(": ") + endingOf(lines);
    };

    QString why;
    QStringList lines;
    if (!m_scanner.show(pick.person, &why))
        return fail(why);
    ui->lineEdit_id->setText(idText);
    if (!operate(ui->pushButton_verify, &lines))
        return false;
    ++m_genuineVerify.tried;
    if (lines.value(lines.size() - 1).startsWith(t("1:1比对ID:%1成功,score:").arg(idText))) {
        ++m_genuineVerify.passed;
        m_genuineScoreMin = qMin(m_genuineScoreMin, scoreIn(lines.last()));
    } else {
        note(QStringLiteral("verify ID %1 by person %2").arg(idText).arg(pick.person), lines);
    }
    if (!operate(ui->pushButton_identify, &lines))
        return false;
    ++m_genuineIdentify.tried;
    const QRegularExpressionMatch found =
        QRegularExpression(t("^1:N比对成功,id:(\\d+),score:")).match(lines.value(lines.size() - 1));
    if (found.hasMatch() && personOfId(found.captured(1).toInt()) == pick.person)
        ++m_genuineIdentify.passed;
    else
        note(QStringLiteral("identify person %1").arg(pick.person), lines);

    const int impostor = m_plan.impostorPersonFirst + round;
    if (!m_scanner.show(impostor, &why))
        return fail(why);
    if (!operate(ui->pushButton_verify, &lines))
        return false;
    ++m_impostorVerify.tried;
    if (lines.value(lines.size() - 1).startsWith(t("1:1比对ID:%1失败,score:").arg(idText))) {
        ++m_impostorVerify.passed;
        m_impostorScoreMax = qMax(m_impostorScoreMax, scoreIn(lines.last()));
    } else {
        note(QStringLiteral("verify ID %1 by impostor %2").arg(idText).arg(impostor), lines);
    }
    if (!operate(ui->pushButton_identify, &lines))
        return false;
    ++m_impostorIdentify.tried;
    if (lines.value(lines.size() - 1).startsWith(t("1:N比对失败,score:")))
        ++m_impostorIdentify.passed;
    else
        note(QStringLiteral("identify impostor %1").arg(impostor), lines);
    return true;
}

bool SoakRun::closeScanner()
{
    m_sampler.setPhase(soak_phase::kClosed);
    MainWindowProbe probe(m_window);
    QStringList lines;
    if (!operate(probe.ui()->pushButton_close, &lines))
        return false;
    if (!lines.contains(t("设备关闭成功\n")))
        return fail(QStringLiteral("close: ") + lines.join(QStringLiteral(" | ")));
    // Palm notices still queued when "close" ran are refused now; they end up as stray lines.
    waitServingEvents([] { return false; }, m_plan.idleSeconds * 1000);
    collectStrayLines();
    return true;
}

QString SoakRun::report() const
{
    QStringList out;
    auto add = [&out](const QString &key, const QVariant &value) {
        out << key + QStringLiteral(": ") + value.toString();
    };
    auto addCheck = [&add](const QString &key, const CheckCount &c) {
        add(key, QStringLiteral("%1/%2").arg(c.passed).arg(c.tried));
    };
    add("live_seconds", QString::number(m_liveSeconds, 'f', 1));
    add("live_people", m_livePeople);
    add("live_frames", m_liveFrames);
    add("live_fps", m_liveSeconds > 0 ? QString::number(m_liveFrames / m_liveSeconds, 'f', 2) : "-");
    add("live_palm_notices", m_liveNotices);
    const int enrolTried = m_enrolOk + [this] {
        int n = 0;
        for (int c : m_enrolFailures)
            n += c;
        return n;
    }();
    add("enrolments_tried", enrolTried);
    add("enrolments_ok", m_enrolOk);
    for (auto it = m_enrolFailures.cbegin(); it != m_enrolFailures.cend(); ++it)
        add(QStringLiteral("enrolment_failed[%1]").arg(it.key()), it.value());
    if (enrolTried > 0) {
        add("enrolment_ms_min", m_enrolMsMin);
        add("enrolment_ms_mean", m_enrolMsTotal / enrolTried);
        add("enrolment_ms_max", m_enrolMsMax);
    }
    addCheck("genuine_verify_ok", m_genuineVerify);
    addCheck("genuine_identify_right_person", m_genuineIdentify);
    addCheck("impostor_verify_refused", m_impostorVerify);
    addCheck("impostor_identify_refused", m_impostorIdentify);
    if (m_genuineScoreMin <= 1000)
        add("genuine_verify_score_min", m_genuineScoreMin);
    if (m_impostorScoreMax >= 0)
        add("impostor_verify_score_max", m_impostorScoreMax);
    for (const QString &f : m_checkFailures)
        add("check_failed", f);
    add("stray_message_lines", m_strayLines);
    add("log_pane_paragraphs", m_logBlocks);
    add("log_pane_characters", m_logChars);
    add("samples", m_sampler.samples());
    add("max_rss_kb", qlonglong(m_sampler.maxRssKb()));
    if (!m_error.isEmpty())
        add("stopped_because", m_error);
    return out.join('\n') + '\n';
}
