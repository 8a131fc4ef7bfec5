#ifndef BUILDSETTINGSDIALOG_H
#define BUILDSETTINGSDIALOG_H

#include "cxcmakefileapi.h"
#include "cxprojectsettings.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// Build → Build Settings…: the project's build type, CMake arguments, tools and distcc
// hosts, and what Run starts and how. It checks what it can before it closes: arguments
// that do not split and environment lines that are no NAME=value keep it open.
class BuildSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    struct Tools
    {
        bool ninja = false;
        bool ccache = false;
        bool distcc = false;
    };

    explicit BuildSettingsDialog(QWidget *parent = nullptr);

    // settings is also the base of settings(): what the dialog does not show stays.
    void setSettings(const CXProjectSettings &settings, const QList<CXCMakeTarget> &targets,
                     const Tools &installed);
    CXProjectSettings settings() const;

    void accept() override;

private:
    // Why the fields cannot be taken; empty when they can.
    QString problem() const;
    void chooseWorkingDirectory();

    CXProjectSettings base;
    Tools tools;
    QComboBox *buildType = nullptr;
    QLineEdit *cmakeArguments = nullptr;
    QCheckBox *useNinja = nullptr;
    QCheckBox *useCcache = nullptr;
    QLineEdit *distccHosts = nullptr;
    QComboBox *runTarget = nullptr;
    QLineEdit *runArguments = nullptr;
    QLineEdit *runWorkingDirectory = nullptr;
    QPlainTextEdit *runEnvironment = nullptr;
    QLabel *problemLabel = nullptr;
};

#endif // BUILDSETTINGSDIALOG_H
