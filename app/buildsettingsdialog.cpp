/*
 * Shows a project's build and run settings as a form and turns the edited form back into settings.
 * The caller fills it with setSettings(), runs it, and reads settings() once it was accepted;
 * setSettings() keeps a copy of what it got, and settings() writes the fields over that copy. OK
 * goes through accept(), which asks problem() first and keeps the dialog open with a red message
 * while some text cannot be parsed. The environment travels as text, made by environmentText() and
 * read back by environmentFrom().
 */
#include "buildsettingsdialog.h"

#include "cxshellwords.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {
// NAME=value lines, blank lines ignored; nothing when a line is no such pair (line then
// holds its number).
std::optional<QMap<QString, QString>> environmentFrom(const QString &text, int *line)
{
    // Static, so the pattern is compiled once. FOO_1 passes; 1FOO and FOO-BAR do not.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QMap<QString, QString> variables;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).trimmed().isEmpty())
            continue;
        // The first equals sign divides the pair, so a value may hold more of them: OPTS=a=b gives
        // the name OPTS and the value a=b.
        const int equals = lines.at(i).indexOf(QLatin1Char('='));
        const QString key = lines.at(i).left(equals).trimmed();
        // Without an equals sign the index is -1 and left(-1) returns the whole line, which could
        // pass as a name; the test for a negative index is what rejects a bare FOO.
        if (equals < 0 || !name.match(key).hasMatch()) {
            // Counted from 1 and with blank lines included: a bad line after one good and one
            // empty line reports 3.
            if (line)
                *line = i + 1;
            return std::nullopt;
        }
        // Blanks around the name are dropped, but the value is kept as typed, with its leading and
        // trailing blanks. A name given twice keeps its last value, as insert() replaces.
        variables.insert(key, lines.at(i).mid(equals + 1));
    }
    return variables;
}

// The inverse of environmentFrom(). QMap iterates by key, so the lines come out sorted by name,
// whatever order they were typed in.
QString environmentText(const QMap<QString, QString> &variables)
{
    QStringList lines;
    for (auto variable = variables.cbegin(); variable != variables.cend(); ++variable)
        lines << variable.key() + QLatin1Char('=') + variable.value();
    return lines.join(QLatin1Char('\n'));
}
} // namespace

BuildSettingsDialog::BuildSettingsDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("buildSettingsDialog"));
    setWindowTitle(tr("Build Settings"));

    buildType = new QComboBox(this);
    buildType->setObjectName(QStringLiteral("buildTypeBox"));
    buildType->addItems(CXProjectSettings::buildTypes());
    cmakeArguments = new QLineEdit(this);
    cmakeArguments->setObjectName(QStringLiteral("cmakeArgumentsEdit"));
    cmakeArguments->setPlaceholderText(tr("for example -DFOO_BUILD_TESTS=ON"));
    cmakeArguments->setToolTip(tr("Split like a shell does: quote with '…' or \"…\", or "
                                  "escape with a backslash. No shell runs them."));
    useNinja = new QCheckBox(tr("Build with Ninja"), this);
    useNinja->setObjectName(QStringLiteral("useNinjaBox"));
    useCcache = new QCheckBox(tr("Cache compiles with ccache"), this);
    useCcache->setObjectName(QStringLiteral("useCcacheBox"));
    distccHosts = new QLineEdit(this);
    distccHosts->setObjectName(QStringLiteral("distccHostsEdit"));
    distccHosts->setPlaceholderText(tr("none; for example 10.0.0.2/8 10.0.0.3:3632/4"));
    distccHosts->setToolTip(tr("A DISTCC_HOSTS list: compiles go to these distcc hosts, and "
                               "run here when a host cannot be reached."));

    runTarget = new QComboBox(this);
    runTarget->setObjectName(QStringLiteral("runTargetBox"));
    runArguments = new QLineEdit(this);
    runArguments->setObjectName(QStringLiteral("runArgumentsEdit"));
    runArguments->setPlaceholderText(tr("for example --flag 'two words'"));
    // Both argument fields are checked by the same CXShellWords::split(), so they share the hint.
    runArguments->setToolTip(cmakeArguments->toolTip());
    runWorkingDirectory = new QLineEdit(this);
    runWorkingDirectory->setObjectName(QStringLiteral("runWorkingDirectoryEdit"));
    runWorkingDirectory->setPlaceholderText(tr("the build directory"));
    auto *browse = new QPushButton(tr("Choose…"), this);
    browse->setObjectName(QStringLiteral("runWorkingDirectoryButton"));
    connect(browse, &QPushButton::clicked, this, &BuildSettingsDialog::chooseWorkingDirectory);
    auto *workingDirectoryRow = new QHBoxLayout;
    workingDirectoryRow->addWidget(runWorkingDirectory);
    workingDirectoryRow->addWidget(browse);
    runEnvironment = new QPlainTextEdit(this);
    runEnvironment->setObjectName(QStringLiteral("runEnvironmentEdit"));
    runEnvironment->setPlaceholderText(tr("NAME=value, one a line"));
    // Tab moves on to the next field instead of entering a tab character.
    runEnvironment->setTabChangesFocus(true);
    runEnvironment->setFixedHeight(runEnvironment->fontMetrics().lineSpacing() * 4 + 12);

    auto *form = new QFormLayout;
    form->addRow(tr("Build &type:"), buildType);
    form->addRow(tr("&CMake arguments:"), cmakeArguments);
    form->addRow(QString(), useNinja);
    form->addRow(QString(), useCcache);
    form->addRow(tr("&distcc hosts:"), distccHosts);
    form->addRow(tr("&Run target:"), runTarget);
    form->addRow(tr("Program &arguments:"), runArguments);
    // A row holding a layout gets no buddy of its own: the label is given its field.
    auto *workingDirectoryLabel = new QLabel(tr("&Working directory:"), this);
    workingDirectoryLabel->setBuddy(runWorkingDirectory);
    form->addRow(workingDirectoryLabel, workingDirectoryRow);
    form->addRow(tr("&Environment:"), runEnvironment);

    problemLabel = new QLabel(this);
    problemLabel->setObjectName(QStringLiteral("problemLabel"));
    problemLabel->setWordWrap(true);
    problemLabel->setStyleSheet(QStringLiteral("color: #b00020"));
    // Takes no room in the layout until accept() finds a problem and shows it.
    problemLabel->hide();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK reaches the overridden accept(), which may refuse to close; Cancel is not checked, so
    // unfinished text does not hold the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &BuildSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &BuildSettingsDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problemLabel);
    layout->addWidget(buttons);
    setMinimumWidth(fontMetrics().averageCharWidth() * 72);
}

void BuildSettingsDialog::setSettings(const CXProjectSettings &settings,
                                      const QList<CXCMakeTarget> &targets, const Tools &installed)
{
    // settings() needs the earlier switch values and the installed tools to tell an untouched
    // default from a choice, so this method has to run before it.
    base = settings;
    tools = installed;
    // The box is not editable: setCurrentText() selects a matching item and leaves the selection
    // alone when there is none.
    buildType->setCurrentText(settings.buildType());
    cmakeArguments->setText(settings.cmakeArguments());

    // An absent tool shows as unticked and disabled whatever was wanted; for a present tool an
    // unset wish counts as on. Unset and installed gives a ticked box, false and installed an
    // empty one. settings() reverses this mapping.
    const auto showTool = [](QCheckBox *box, bool present, std::optional<bool> wanted,
                             const QString &name) {
        box->setEnabled(present);
        box->setChecked(present && wanted.value_or(true));
        box->setToolTip(present ? QString() : tr("%1 is not installed").arg(name));
    };
    showTool(useNinja, installed.ninja, settings.useNinja(), QStringLiteral("ninja"));
    showTool(useCcache, installed.ccache, settings.useCcache(), QStringLiteral("ccache"));
    distccHosts->setText(settings.distccHosts());
    if (!installed.distcc)
        distccHosts->setToolTip(tr("distcc is not installed: everything is compiled here."));

    runTarget->clear();
    // The empty data stands for no fixed target. settings() reads an item's data, not its text, so
    // translated labels and the suffix added below do not get into the project.
    runTarget->addItem(tr("Ask when running"), QString());
    for (const CXCMakeTarget &target : targets)
        runTarget->addItem(target.name, target.name);
    // A chosen target that the last configure did not list stays chosen.
    if (!settings.runTarget().isEmpty() && runTarget->findData(settings.runTarget()) < 0)
        runTarget->addItem(tr("%1 (not built yet)").arg(settings.runTarget()),
                           settings.runTarget());
    // findData() gives -1 when nothing matches; qMax turns that into 0, the item that asks.
    runTarget->setCurrentIndex(qMax(0, runTarget->findData(settings.runTarget())));
    runArguments->setText(settings.runArguments());
    runWorkingDirectory->setText(settings.runWorkingDirectory());
    runEnvironment->setPlainText(environmentText(settings.runEnvironment()));
}

CXProjectSettings BuildSettingsDialog::settings() const
{
    CXProjectSettings settings = base;
    settings.setBuildType(buildType->currentText());
    settings.setCMakeArguments(cmakeArguments->text().trimmed());
    // A switch left as the tool's default stays unset, so it follows the tool's presence.
    const auto chosen = [](QCheckBox *box, bool present, std::optional<bool> was) {
        // The box of an absent tool is disabled and unticked, which says nothing about the user's
        // wish, so the earlier value stays.
        if (!present)
            return was;
        // With the tool present, unset and ticked stays unset, and unset and unticked becomes
        // false. A value set before follows the box: false becomes true once it is ticked.
        if (!was && box->isChecked())
            return was;
        return std::optional<bool>(box->isChecked());
    };
    settings.setUseNinja(chosen(useNinja, tools.ninja, base.useNinja()));
    settings.setUseCcache(chosen(useCcache, tools.ccache, base.useCcache()));
    settings.setDistccHosts(distccHosts->text().trimmed());
    settings.setRunTarget(runTarget->currentData().toString());
    settings.setRunArguments(runArguments->text().trimmed());
    settings.setRunWorkingDirectory(runWorkingDirectory->text().trimmed());
    // Text that does not parse leaves the environment of base in place. After a successful
    // accept() it does parse, as problem() ran the same parser.
    if (const std::optional<QMap<QString, QString>> variables =
            environmentFrom(runEnvironment->toPlainText(), nullptr))
        settings.setRunEnvironment(*variables);
    return settings;
}

QString BuildSettingsDialog::problem() const
{
    // The checks run in the order of the form and stop at the first failure, so one message shows
    // at a time. The split words are dropped here; the settings keep the text itself.
    QString reason;
    if (!CXShellWords::split(cmakeArguments->text(), &reason))
        return tr("The CMake arguments cannot be split: %1.").arg(reason);
    if (!CXShellWords::split(runArguments->text(), &reason))
        return tr("The program arguments cannot be split: %1.").arg(reason);
    int line = 0;
    if (!environmentFrom(runEnvironment->toPlainText(), &line))
        return tr("Line %1 of the environment is not NAME=value.").arg(line);
    return QString();
}

void BuildSettingsDialog::accept()
{
    const QString reason = problem();
    // Returning without the base class's accept() keeps the dialog open with the typed text in
    // place.
    if (!reason.isEmpty()) {
        problemLabel->setText(reason);
        problemLabel->show();
        return;
    }
    QDialog::accept();
}

void BuildSettingsDialog::chooseWorkingDirectory()
{
    const QString directory = QFileDialog::getExistingDirectory(
        this, tr("Working Directory"), runWorkingDirectory->text(), QFileDialog::ShowDirsOnly);
    // Cancelling the chooser returns an empty string; the field then keeps its path.
    if (!directory.isEmpty())
        runWorkingDirectory->setText(directory);
}
