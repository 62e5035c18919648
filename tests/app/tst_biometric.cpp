// The recognition object's every message, driven by the engine's fault plan: start-up and
// release, enrolment, verification, identification, delete and clear, and the ID conversions.
#include <QLineEdit>
#include <QSignalSpy>

#include "support/engine_control.h"
#include "support/test_main.h"
#include "support/trace_recorder.h"
#include "xvbiometric.h"

// Turns a UTF-16 literal into a QString. No length is passed, so the text is read up to the
// literal's closing null.
static QString t(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// Qt Test runs init() before and cleanup() after each data row, so every row has its own
// recognition object, ID field and message spy. The engine is shared by the whole process, so its
// fault plan and stored palms have to be reset by hand. A slot ending in _data supplies the rows
// for the slot of the same name without that ending.
class BiometricTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startUpReports_data();
    void startUpReports();
    void releaseReportsAndAlwaysEndsStarted_data();
    void releaseReportsAndAlwaysEndsStarted();
    void operationsRefuseBeforeStartUp();
    void enrolmentReportsEachStage_data();
    void enrolmentReportsEachStage();
    void enrolmentStoresUnderTheFieldsValueAfterMerging_data();
    void enrolmentStoresUnderTheFieldsValueAfterMerging();
    void verificationReadsScoreAgainstThreshold_data();
    void verificationReadsScoreAgainstThreshold();
    void identificationReadsScoreAgainstThreshold_data();
    void identificationReadsScoreAgainstThreshold();
    void comparisonLinesAreTracedUnderTheirOperation_data();
    void comparisonLinesAreTracedUnderTheirOperation();
    void typedIdIsSentAsItsDecimalValue_data();
    void typedIdIsSentAsItsDecimalValue();
    void idThatIsNoIntegerIsRefusedAndNothingSent_data();
    void idThatIsNoIntegerIsRefusedAndNothingSent();
    void idMadeInvalidWhileVerifyingIsRefused();
    void deleteAndClearReportTheServicesResult_data();
    void deleteAndClearReportTheServicesResult();
    void noPalmTimesOutOnce_data();
    void noPalmTimesOutOnce();

private:
    QStringList messages() const;
    void start();
    void setFaults(const QString &plan);

    EngineControl engine;
    // The test owns this object, the field and the spy: init() creates them and cleanup() deletes
    // them.
    XvBiometric *biometric = nullptr;
    QLineEdit *field = nullptr;
    // Holds the texts sent since the last clear(), in the order they were sent.
    QSignalSpy *spy = nullptr;
};

void BiometricTest::init()
{
    engine = EngineControl::fromPreloaded();
    // Checked before the calls below, which go through the function pointers that this binding
    // fills.
    QVERIFY2(engine.complete(), qPrintable("the engine is not preloaded: " + QString::fromStdString(engine.problem())));
    engine.clear_faults();
    // Palms stored by an earlier row would otherwise still be in the engine.
    engine.DBClear(nullptr);
    biometric = new XvBiometric(nullptr);
    field = new QLineEdit;
    biometric->setEditId(field);
    spy = new QSignalSpy(biometric, SIGNAL(signalSendMsg(QString)));
}

void BiometricTest::cleanup()
{
    // Released first, while the object still has its field and before the row's fault plan is
    // lifted. The field is deleted last because the object was given a pointer to it.
    biometric->free();
    engine.clear_faults();
    delete spy;
    delete biometric;
    delete field;
}

QStringList BiometricTest::messages() const
{
    QStringList list;
    // Each spy entry is the argument list of one signal, and the text is its only argument.
    for (const QList<QVariant> &args : *spy)
        list << args.at(0).toString();
    return list;
}

void BiometricTest::setFaults(const QString &plan)
{
    // A failed QCOMPARE returns only from this helper. The failure is recorded, but the calling
    // test goes on.
    QCOMPARE(engine.set_faults(plan.toUtf8().constData()), 0);
}

// Brings the object to the started state that most tests need. The spy is cleared before, so that
// index 1 counts from this init(), and after, so that the test sees only its own messages.
void BiometricTest::start()
{
    spy->clear();
    biometric->init();
    // A good start sends the version line at index 0 and this text at index 1. value() yields an
    // empty string when there are fewer messages, so a failed start shows as a mismatch and not as
    // an access out of range.
    QCOMPARE(messages().value(1), t(u"算法初始化成功\n"));
    spy->clear();
}

// Builds the expected version line from what the engine itself reports, so the tests hold for
// whichever version is preloaded. Each arg() fills the lowest marker left: 20260101, 2 and 1 end
// up as the date and "2.1".
static QString versionLine(const EngineControl &engine)
{
    int date = 0, major = 0, minor = 0;
    char text[64] = {0};
    engine.Version(&date, &major, &minor, text, 64);
    return QString::fromUtf16(u"算法版日期:%1 版本号:%2.%3").arg(date).arg(major).arg(minor);
}

void BiometricTest::startUpReports_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("started");
    // VERSION is a marker that the test replaces with the real line. Data functions run before
    // init(), when the engine may not be bound yet.
    QTest::newRow("started") << "" << QStringList{"VERSION", t(u"算法初始化成功\n")} << true;
    QTest::newRow("version refused") << "XvPalmServiceVersion=-1"
                                     << QStringList{t(u"获取算法版本信息失败\n")} << false;
    // The version is read before the engine is started, so its line is still expected ahead of the
    // error.
    QTest::newRow("start-up refused")
        << "XvPalmServiceInit=-8" << QStringList{"VERSION", t(u"算法初始化失败,error code:-8\n")}
        << false;
}

void BiometricTest::startUpReports()
{
    QFETCH(QString, faults);
    QFETCH(QStringList, expected);
    QFETCH(bool, started);
    // Done before the fault plan is set, because a plan that refuses the version call would be in
    // force for this query too.
    expected.replaceInStrings("VERSION", versionLine(engine));
    setFaults(faults);
    biometric->init();
    QCOMPARE(messages(), expected);

    // The second init() tells which state the first one left. A started object sends only the
    // "already initialised" text, while one that failed starts normally now that the faults are
    // gone, with success as its second message.
    spy->clear();
    engine.clear_faults();
    biometric->init();
    if (started)
        QCOMPARE(messages(), QStringList{t(u"算法已经初始化\n")});
    else
        QCOMPARE(messages().value(1), t(u"算法初始化成功\n"));
}

void BiometricTest::releaseReportsAndAlwaysEndsStarted_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QString>("expected");
    QTest::newRow("released") << "" << t(u"算法释放成功");
    QTest::newRow("release refused") << "XvPalmServiceFinal=-2" << t(u"算法释放失败,error code:-2");
}

void BiometricTest::releaseReportsAndAlwaysEndsStarted()
{
    QFETCH(QString, faults);
    QFETCH(QString, expected);
    // Nothing has been started yet, so this first release must be refused. The refusal text has no
    // line break at its end, unlike the one the other operations send.
    biometric->free();
    QCOMPARE(messages(), QStringList{t(u"算法未初始化,请先初始化算法")});
    start();
    setFaults(faults);
    // start() ended by clearing the spy, so the result of this release is the only message
    // expected.
    biometric->free();
    QCOMPARE(messages(), QStringList{expected});
    spy->clear();
    biometric->free();  // not started any more, whatever the release call said
    QCOMPARE(messages(), QStringList{t(u"算法未初始化,请先初始化算法")});
    // ...and a new start-up shows the version line again.
    engine.clear_faults();
    spy->clear();
    biometric->init();
    QCOMPARE(messages(), QStringList({versionLine(engine), t(u"算法初始化成功\n")}));
}

void BiometricTest::operationsRefuseBeforeStartUp()
{
    const QString refusal = t(u"算法未初始化,请先初始化算法\n");
    // The call counter is compared with a reading taken beforehand, so calls made by earlier tests
    // do not matter.
    const int extractions = engine.call_count("XvPalmServiceExtractTemplate");
    biometric->add();  // ID field empty too: only the start-up refusal
    biometric->verify();
    biometric->identify();
    biometric->del();
    biometric->clear();
    // Five operations give five refusals and nothing else: the start-up check comes before the ID
    // check and before any extraction.
    QCOMPARE(messages(), QStringList({refusal, refusal, refusal, refusal, refusal}));
    QCOMPARE(engine.call_count("XvPalmServiceExtractTemplate"), extractions);
}

void BiometricTest::enrolmentReportsEachStage_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QStringList>("expected");
    const QStringList extracted = {t(u"提取第1个模板成功"), t(u"提取第2个模板成功"),
                                   t(u"提取第3个模板成功")};
    // Ends in a semicolon so that the rows can append further entries to the plan.
    const QString extract = "XvPalmServiceExtractTemplate=0;";
    QTest::newRow("stored") << "12" << extract + "XvPalmServiceMergeTemplates=0;XvPalmServiceDBAdd=0"
                            << extracted + QStringList{t(u"模板合成成功"), t(u"ID:12 登记模板成功!\n")};
    // The ID is reported as a number, so "007" becomes 7.
    QTest::newRow("leading zeros") << "007"
                                   << extract + "XvPalmServiceMergeTemplates=0;XvPalmServiceDBAdd=0"
                                   << extracted + QStringList{t(u"模板合成成功"), t(u"ID:7 登记模板成功!\n")};
    QTest::newRow("merge refused") << "12" << extract + "XvPalmServiceMergeTemplates=-4"
                                   << extracted + QStringList{t(u"模板合成失败,error code:-4\n")};
    // The failure text has no blank after the ID, while the success text has one. The comparison
    // is exact, so both forms must stay as they are.
    QTest::newRow("store refused")
        << "12" << extract + "XvPalmServiceMergeTemplates=0;XvPalmServiceDBAdd=-11"
        << extracted + QStringList{t(u"模板合成成功"), t(u"ID:12登记模板失败,error code:-11\n")};
    // Four extractions fail with -3 and the following ones succeed. The messages expected are
    // exactly those of the first row, as the failures must not reach the user.
    QTest::newRow("failed extractions are retried silently")
        << "12" << "XvPalmServiceExtractTemplate=-3*4;" + extract
                       + "XvPalmServiceMergeTemplates=0;XvPalmServiceDBAdd=0"
        << extracted + QStringList{t(u"模板合成成功"), t(u"ID:12 登记模板成功!\n")};
    // An empty ID ends the enrolment at once, so no extraction message is expected.
    QTest::newRow("empty ID") << "" << extract << QStringList{t(u"手掌 ID 为空，请输入你需要登记的ID")};
}

void BiometricTest::enrolmentReportsEachStage()
{
    QFETCH(QString, id);
    QFETCH(QString, faults);
    QFETCH(QStringList, expected);
    TraceRecorder trace;
    start();
    field->setText(id);
    setFaults(faults);
    biometric->add();
    QCOMPARE(messages(), expected);
    // The retried failures are missing from the messages, so the trace is the only place to see
    // that they took place. The QByteArray makes this a comparison of the tag's contents and not
    // of two addresses.
    if (QTest::currentDataTag() == QByteArray("failed extractions are retried silently"))
        QVERIFY(trace.contains(t(u"提取模板失败,error code:-3")));
}

void BiometricTest::enrolmentStoresUnderTheFieldsValueAfterMerging_data()
{
    QTest::addColumn<QString>("changedTo");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("stores");
    // Enrolment begins with ID 1 in the field, and the one store made must be reported under 2.
    QTest::newRow("another ID") << "2" << t(u"ID:2 登记模板成功!\n") << 1;
    // The templates are extracted and merged as usual, and only then is the ID refused, so the
    // store call must not happen.
    QTest::newRow("no integer any more") << "2a" << t(u"手掌 ID 无效，请输入整数") << 0;
}

void BiometricTest::enrolmentStoresUnderTheFieldsValueAfterMerging()
{
    QFETCH(QString, changedTo);
    QFETCH(QString, expected);
    QFETCH(int, stores);
    start();
    field->setText("1");
    // The field changes while the second template is being extracted.
    setFaults("XvPalmServiceExtractTemplate=0;XvPalmServiceMergeTemplates=0;XvPalmServiceDBAdd=0");
    // The signal is sent in the thread the field lives in, so this function runs inside add(). The
    // field is already changed when add() goes on to the third template.
    QObject::connect(biometric, &XvBiometric::signalSendMsg, field, [&](const QString &msg) {
        if (msg == t(u"提取第2个模板成功"))
            field->setText(changedTo);
    });
    const int storesBefore = engine.call_count("XvPalmServiceDBAdd");
    biometric->add();
    // Indexes 0 to 2 are the three extractions, 3 is the merge and 4 is the outcome of the store.
    QCOMPARE(messages().value(3), t(u"模板合成成功"));
    QCOMPARE(messages().value(4), expected);
    QCOMPARE(engine.call_count("XvPalmServiceDBAdd") - storesBefore, stores);
}

// A negative result is an error code, while 0 and above is a score. The rows sit on both sides of
// the limit: 575 still fails and 576 is the first score to succeed. Each case is tried with an
// empty field, which compares with the last enrolled template, and with ID 3.
void BiometricTest::verificationReadsScoreAgainstThreshold_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("expected");
    const char16_t *last = u"1:1比对最后一个登记模板";
    QTest::newRow("last, error") << "" << -5 << t(last) + t(u"失败,error code:-5\n");
    QTest::newRow("last, 0") << "" << 0 << t(last) + t(u"失败,score:0\n");
    QTest::newRow("last, 575") << "" << 575 << t(last) + t(u"失败,score:575\n");
    QTest::newRow("last, 576") << "" << 576 << t(last) + t(u"成功,score:576\n");
    QTest::newRow("id, error") << "3" << -5 << t(u"1:1比对ID:3失败,error code:-5\n");
    QTest::newRow("id, 0") << "3" << 0 << t(u"1:1比对ID:3失败,score:0\n");
    QTest::newRow("id, 575") << "3" << 575 << t(u"1:1比对ID:3失败,score:575\n");
    QTest::newRow("id, 576") << "3" << 576 << t(u"1:1比对ID:3成功,score:576\n");
}

void BiometricTest::verificationReadsScoreAgainstThreshold()
{
    QFETCH(QString, id);
    QFETCH(int, result);
    QFETCH(QString, expected);
    start();
    field->setText(id);
    // The field alone decides which engine call is made: an empty one leads to the plain
    // comparison, a filled one to the comparison by ID.
    const char *compare = id.isEmpty() ? "XvPalmServiceVerify" : "XvPalmServiceVerifyByID";
    const char *other = id.isEmpty() ? "XvPalmServiceVerifyByID" : "XvPalmServiceVerify";
    // For ID 3 and 575 the plan reads
    // "XvPalmServiceExtractTemplate=0;XvPalmServiceVerifyByID=575".
    setFaults(QString("XvPalmServiceExtractTemplate=0;%1=%2").arg(compare).arg(result));
    const int compares = engine.call_count(compare);
    const int others = engine.call_count(other);
    biometric->verify();
    QCOMPARE(messages(), QStringList({t(u"提取模板成功"), expected}));
    QCOMPARE(engine.call_count(compare), compares + 1);
    // The other kind of comparison must not have been called at all, not even as a fallback after
    // a failure.
    QCOMPARE(engine.call_count(other), others);
}

void BiometricTest::identificationReadsScoreAgainstThreshold_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("expected");
    QTest::newRow("error") << -5 << t(u"1:N比对失败,error code:-5\n");
    QTest::newRow("0") << 0 << t(u"1:N比对失败,score:0\n");
    QTest::newRow("575") << 575 << t(u"1:N比对失败,score:575\n");
    // The plan sets the score only and init() emptied the store, so the text is expected with
    // nothing after "id:".
    QTest::newRow("576") << 576 << t(u"1:N比对成功,id:,score:576\n");
}

void BiometricTest::identificationReadsScoreAgainstThreshold()
{
    QFETCH(int, result);
    QFETCH(QString, expected);
    start();
    // A filled field shows that identification ignores it: the expected texts mention no 9.
    field->setText("9");  // not used by identification
    setFaults(QString("XvPalmServiceExtractTemplate=0;XvPalmServiceDBIdentify=%1").arg(result));
    biometric->identify();
    QCOMPARE(messages(), QStringList({t(u"提取模板成功"), expected}));
}

void BiometricTest::comparisonLinesAreTracedUnderTheirOperation_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("verify") << "verify";
    QTest::newRow("identify") << "identify";
}

// Verification and identification share their extraction loop; its lines still name the
// operation that writes them.
void BiometricTest::comparisonLinesAreTracedUnderTheirOperation()
{
    QFETCH(QString, operation);
    start();
    field->setText("4");
    // Two failed extractions and then a good one make three passes through the loop, which gives
    // the three trace lines expected below.
    setFaults("XvPalmServiceExtractTemplate=-3*2;XvPalmServiceExtractTemplate=0");
    // Created after start(), so the lines traced during start-up are not recorded.
    TraceRecorder trace;
    if (operation == "verify")
        biometric->verify();
    else
        biometric->identify();
    QStringList functions;
    for (const TraceLine &line : trace.lines())
        if (line.text.contains(t(u"提取模板")))
            functions << line.function;
    QCOMPARE(functions, QStringList({operation, operation, operation}));
}

// Each row pairs the text typed with the number expected in the message. Signs, leading zeros and
// surrounding blanks are accepted, and the last two rows are the limits of a 32-bit signed
// integer.
void BiometricTest::typedIdIsSentAsItsDecimalValue_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::newRow("plain") << "42" << "42";
    QTest::newRow("leading zeros") << "007" << "7";
    QTest::newRow("plus sign") << "+7" << "7";
    QTest::newRow("negative") << "-3" << "-3";
    QTest::newRow("blanks around") << " 42\t" << "42";
    QTest::newRow("minus zero") << "-0" << "0";
    QTest::newRow("largest") << "2147483647" << "2147483647";
    QTest::newRow("smallest") << "-2147483648" << "-2147483648";
}

void BiometricTest::typedIdIsSentAsItsDecimalValue()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    start();
    field->setText(typed);
    // The store is empty after init(), so the plan makes the deletion succeed and the success text
    // with its ID appears.
    setFaults("XvPalmServiceDBDel=0");
    biometric->del();
    QCOMPARE(messages(), QStringList{t(u"ID:%1删除成功\n").arg(sent)});
}

// The texts include the first number beyond each 32-bit limit, full-width digits, a blank between
// digits, hexadecimal notation and a sign with no digits. Blanks alone count as invalid here and
// not as an empty field. Three operations with ten texts each give 30 rows.
void BiometricTest::idThatIsNoIntegerIsRefusedAndNothingSent_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("typed");
    const QStringList notIntegers = {"abc", "12a", "2147483648", "-2147483649", "99999999999",
                                     t(u"１２"), "1 2", "0x10", "+", "   "};
    for (const char *operation : {"add", "verify", "del"})
        for (const QString &typed : notIntegers)
            QTest::newRow(qPrintable(QString("%1 '%2'").arg(operation, typed)))
                << QString(operation) << typed;
}

// One typo used to become ID 0: enrolling replaced, and deleting removed, the palm stored there.
void BiometricTest::idThatIsNoIntegerIsRefusedAndNothingSent()
{
    QFETCH(QString, operation);
    QFETCH(QString, typed);
    start();
    field->setText(typed);
    // The steps of all three operations are planned to succeed, so the refusal can come only from
    // the ID.
    setFaults("XvPalmServiceExtractTemplate=0;XvPalmServiceMergeTemplates=0;XvPalmServiceDBAdd=0;"
              "XvPalmServiceVerifyByID=1000;XvPalmServiceDBDel=0");
    const char *calls[] = {"XvPalmServiceExtractTemplate", "XvPalmServiceDBAdd",
                           "XvPalmServiceVerifyByID", "XvPalmServiceVerify", "XvPalmServiceDBDel"};
    // Holds one count for each entry of calls, in the same order, so the loop at the end can
    // compare them by index.
    QVector<int> before;
    for (const char *call : calls)
        before << engine.call_count(call);
    if (operation == "add")
        biometric->add();
    else if (operation == "verify")
        biometric->verify();
    else
        biometric->del();
    // Exactly one message is expected, so the refusal comes before any extraction is reported.
    QCOMPARE(messages(), QStringList{t(u"手掌 ID 无效，请输入整数")});
    for (int i = 0; i < before.size(); ++i)
        QVERIFY2(engine.call_count(calls[i]) == before[i], calls[i]);
}

// The ID is read again once the palm's template is there: a field changed meanwhile to text
// that is no integer compares with nobody.
void BiometricTest::idMadeInvalidWhileVerifyingIsRefused()
{
    start();
    field->setText("3");
    setFaults("XvPalmServiceExtractTemplate=0;XvPalmServiceVerifyByID=1000;XvPalmServiceVerify=1000");
    // Runs inside verify(), between the extraction message and the second reading of the ID.
    QObject::connect(biometric, &XvBiometric::signalSendMsg, field, [this](const QString &msg) {
        if (msg == t(u"提取模板成功"))
            field->setText("three");
    });
    // Both kinds of comparison are added up, so a fall back to the last enrolled template would be
    // noticed as well.
    const int compares = engine.call_count("XvPalmServiceVerifyByID") + engine.call_count("XvPalmServiceVerify");
    biometric->verify();
    QCOMPARE(messages(), QStringList({t(u"提取模板成功"), t(u"手掌 ID 无效，请输入整数")}));
    QCOMPARE(engine.call_count("XvPalmServiceVerifyByID") + engine.call_count("XvPalmServiceVerify"),
             compares);
}

void BiometricTest::deleteAndClearReportTheServicesResult_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QString>("expected");
    // The engine's own code must appear unchanged in the text, next to the ID it belongs to.
    QTest::newRow("delete refused") << "del" << "7" << "XvPalmServiceDBDel=-12"
                                    << t(u"ID:7删除失败,error code:-12\n");
    // Needs no fault plan, since the empty field is refused with a text of its own that asks for
    // the ID to delete.
    QTest::newRow("delete, empty field") << "del" << "" << ""
                                         << t(u"手掌 ID 为空，请输入你需要删除的ID");
    // Clearing does not depend on an ID, so it has to work with the field left empty.
    QTest::newRow("clear") << "clear" << "" << "" << t(u"数据清空成功\n");
    QTest::newRow("clear refused") << "clear" << "" << "XvPalmServiceDBClear=-13"
                                   << t(u"数据清空失败,error code:-13\n");
}

void BiometricTest::deleteAndClearReportTheServicesResult()
{
    QFETCH(QString, operation);
    QFETCH(QString, id);
    QFETCH(QString, faults);
    QFETCH(QString, expected);
    start();
    field->setText(id);
    setFaults(faults);
    // The rows use only "del" and "clear", so anything other than "del" means clear.
    if (operation == "del")
        biometric->del();
    else
        biometric->clear();
    QCOMPARE(messages(), QStringList{expected});
}

void BiometricTest::noPalmTimesOutOnce_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("expected");
    // Only the enrolment text ends in a line break. The texts are compared exactly, so the
    // difference matters.
    QTest::newRow("enrol") << "add" << t(u"10秒超时登记失败\n");
    QTest::newRow("verify") << "verify" << t(u"10秒超时1:1比对失败");
    QTest::newRow("identify") << "identify" << t(u"10秒超时1:N比对失败");
}

void BiometricTest::noPalmTimesOutOnce()
{
    QFETCH(QString, operation);
    QFETCH(QString, expected);
    // Each row takes at least ten seconds, so they are skipped unless the variable is set.
    if (!qEnvironmentVariableIsSet("XVPALM_TEST_TIMEOUTS"))
        QSKIP("the ten-second windows run in their own ctest entry");
    start();
    field->setText("5");
    // Without a repeat count the failure applies to every extraction, so the operation can end
    // only by its time-out.
    setFaults("XvPalmServiceExtractTemplate=-3");
    TraceRecorder trace;
    // The window runs on the clock the program reads, the wall clock.
    const qint64 begin = QDateTime::currentMSecsSinceEpoch();
    if (operation == "add")
        biometric->add();
    else if (operation == "verify")
        biometric->verify();
    else
        biometric->identify();
    const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - begin;
    // The failed extractions in between must stay silent, which leaves the time-out as the only
    // message.
    QCOMPARE(messages(), QStringList{expected});
    QStringList writers;  // the functions that traced the time-out
    for (const TraceLine &line : trace.lines())
        if (line.text.contains(expected))
            writers << line.function;
    // One entry means that the time-out was traced once, and its name must be that of the
    // operation and not of a shared helper.
    QCOMPARE(writers, QStringList{operation});
    // The lower limit catches a window that closes early: 9990 ms fails and 10000 ms passes. The
    // upper one leaves five seconds for slow machines but is too short for a second full window.
    QVERIFY2(elapsed >= 10000, qPrintable(QString("ended after %1 ms").arg(elapsed)));
    // One window, never restarted by failures.
    QVERIFY2(elapsed < 15000, qPrintable(QString("ended after %1 ms").arg(elapsed)));
}

// The libraries are loaded before the test object is created, so init() can find the engine's
// handle.
XVPALM_TEST_MAIN(BiometricTest)
#include "tst_biometric.moc"
