#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "cxpresenter.h"

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    ui = new Ui_MainWindow;
    ui->setupUi(this);

    presenter = std::make_shared<CXPresenter>(this, this);
    sourceTextChanged = false;

    connect(ui->textEdit, &QPlainTextEdit::textChanged, this, &MainWindow::textChanged);
}

MainWindow::~MainWindow()
{
    delete ui;
    // The presenter and its services go while the widgets still exist.
    presenter.reset();
}

void MainWindow::textChanged()
{
    sourceTextChanged = true;
}

void MainWindow::on_actionQuit_triggered()
{
    close();
}
