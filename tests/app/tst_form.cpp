// The main window's form: every widget where the form puts it, with its name and text.
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>

#include "support/test_main.h"
#include "support/window_probe.h"

// Builds a fresh MainWindow in each test and reads its widgets through the Ui pointer that
// MainWindowProbe hands out, comparing them with literal sizes, names, texts and grid cells. Only
// the image label test shows the window; the others look at what construction alone has set up.
// The cell test is driven by a table, one run per row, and its outer counterpart checks the two
// cells of the central widget's own layout.
class FormTest : public QObject
{
    Q_OBJECT

private slots:
    void windowGeometryAndTitle();
    void widgetsCreatedInFormOrder();
    void buttonsAndIdRowSitInTheirCells_data();
    void buttonsAndIdRowSitInTheirCells();
    void imageLabelLooksAndStaysWide();
    void logPaneAndBarsStartAsDrawn();
};

void FormTest::windowGeometryAndTitle()
{
    MainWindow w(nullptr);
    // The window has not been shown, so no window manager can have changed this size yet.
    QCOMPARE(w.size(), QSize(796, 660));
    QCOMPARE(w.minimumSize(), QSize(100, 100));
    QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(w.windowTitle(), QString::fromUtf16(u"Morvane手掌SDK软件"));
}

void FormTest::widgetsCreatedInFormOrder()
{
    MainWindow w(nullptr);
    Ui::MainWindow *ui = MainWindowProbe(w).ui();
    QStringList names;
    // children() lists direct children only, in the order they were parented. The label and the ID
    // field are therefore missing from the expected names: they belong to the splitter. Creating a
    // widget earlier or later in the form changes this list even if the window looks the same.
    for (QObject *child : ui->centralWidget->children())
        names << child->objectName();
    const QStringList expected = {
        "gridLayout_2", "textEdit", "pushButton_identify", "pushButton_getParam",
        "pushButton_delete", "pushButton_close", "pushButton_verify", "pushButton_enroll",
        "pushButton_open", "pushButton_clear", "splitter", "label_palm_image"};
    QCOMPARE(names, expected);
    // The casts give both arguments the same type, which QCOMPARE's template needs.
    QCOMPARE(ui->splitter->widget(0), static_cast<QWidget *>(ui->label));
    QCOMPARE(ui->splitter->widget(1), static_cast<QWidget *>(ui->lineEdit_id));
    QCOMPARE(ui->splitter->orientation(), Qt::Horizontal);
    QCOMPARE(ui->centralWidget->layout(), static_cast<QLayout *>(ui->gridLayout_2));
    QCOMPARE(w.centralWidget(), ui->centralWidget);
}

void FormTest::buttonsAndIdRowSitInTheirCells_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("columnSpan");
    QTest::newRow("open") << "pushButton_open" << "open" << 1 << 0 << 1;
    QTest::newRow("close") << "pushButton_close" << "close" << 1 << 1 << 1;
    QTest::newRow("enroll") << "pushButton_enroll" << "enroll" << 2 << 0 << 1;
    QTest::newRow("delete") << "pushButton_delete" << "delete" << 2 << 1 << 1;
    QTest::newRow("clear") << "pushButton_clear" << "clear" << 3 << 0 << 1;
    QTest::newRow("getParam") << "pushButton_getParam" << "get param" << 3 << 1 << 1;
    QTest::newRow("verify") << "pushButton_verify" << "verify" << 4 << 0 << 1;
    QTest::newRow("identify") << "pushButton_identify" << "identify" << 4 << 1 << 1;
    // The splitter carries the ID row and spans both button columns. Its text stays empty because
    // only push buttons have their text compared.
    QTest::newRow("id row") << "splitter" << "" << 0 << 0 << 2;
}

void FormTest::buttonsAndIdRowSitInTheirCells()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, columnSpan);
    MainWindow w(nullptr);
    Ui::MainWindow *ui = MainWindowProbe(w).ui();
    QWidget *widget = ui->centralWidget->findChild<QWidget *>(name);
    // QVERIFY returns from the test on failure, so a misspelt name stops here before the pointer
    // is used.
    QVERIFY(widget);
    // The cast yields null for the splitter, which skips the button checks but still has its cell
    // checked below.
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        QCOMPARE(button->text(), text);
        QVERIFY(button->isEnabled());
    }
    // A widget that is not in this grid has index -1, for which getItemPosition leaves its outputs
    // alone. The -1 start values then fail the comparisons, as no expected row or column is
    // negative.
    int r = -1, c = -1, rs = -1, cs = -1;
    ui->gridLayout->getItemPosition(ui->gridLayout->indexOf(widget), &r, &c, &rs, &cs);
    QCOMPARE(r, row);
    QCOMPARE(c, column);
    QCOMPARE(rs, 1);
    QCOMPARE(cs, columnSpan);
    QCOMPARE(ui->gridLayout->spacing(), 6);
}

void FormTest::imageLabelLooksAndStaysWide()
{
    MainWindow w(nullptr);
    Ui::MainWindow *ui = MainWindowProbe(w).ui();
    QLabel *image = ui->label_palm_image;
    QCOMPARE(image->text(), QString::fromUtf16(u"掌静脉图片"));
    QCOMPARE(image->alignment(), Qt::AlignCenter);
    QCOMPARE(image->styleSheet(), QStringLiteral("background-color: rgb(25, 237, 161)\n"));
    QCOMPARE(image->minimumSize(), QSize(480, 0));
    QCOMPARE(ui->label->text(), QString::fromUtf16(u" 手掌 ID:"));
    QVERIFY(ui->lineEdit_id->text().isEmpty());

    int r = -1, c = -1, rs = -1, cs = -1;
    ui->gridLayout_2->getItemPosition(ui->gridLayout_2->indexOf(image), &r, &c, &rs, &cs);
    QCOMPARE(QVector<int>({r, c, rs, cs}), QVector<int>({0, 0, 1, 1}));
    // With two items in the layout, 1 minus the image's index is the other one: index 0 gives 1,
    // and 1 gives 0. The check holds whichever was added first.
    ui->gridLayout_2->getItemPosition(1 - ui->gridLayout_2->indexOf(image), &r, &c, &rs, &cs);
    QCOMPARE(QVector<int>({r, c, rs, cs}), QVector<int>({0, 1, 1, 1}));
    QCOMPARE(ui->gridLayout_2->spacing(), 6);
    QCOMPARE(ui->gridLayout_2->contentsMargins(), QMargins(11, 11, 11, 11));

    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // 300 lies above the window's own minimum of 100 but below the label's 480, so the label has
    // to keep its width against a narrower window. The check polls because a resize of a shown
    // window may settle only after further events.
    w.resize(300, 300);
    QTRY_VERIFY(image->width() >= 480);
}

void FormTest::logPaneAndBarsStartAsDrawn()
{
    MainWindow w(nullptr);
    Ui::MainWindow *ui = MainWindowProbe(w).ui();
    QCOMPARE(ui->textEdit->toPlainText(), QString::fromUtf16(u"软件运行信息提示"));
    QVERIFY(!ui->textEdit->isReadOnly());
    QCOMPARE(ui->textEdit->tabStopDistance(), 80.0);
    // QMainWindow's menuBar() and statusBar() create a bar when none is set, so comparing with the
    // form's pointers shows that the form's own bars are installed.
    QCOMPARE(w.menuBar(), ui->menuBar);
    QVERIFY(ui->menuBar->actions().isEmpty());
    QCOMPARE(w.toolBarArea(ui->mainToolBar), Qt::TopToolBarArea);
    QVERIFY(ui->mainToolBar->actions().isEmpty());
    QCOMPARE(w.statusBar(), ui->statusBar);
}

XVPALM_TEST_MAIN(FormTest)
#include "tst_form.moc"
