/*
 * Suspends the calling coroutine while a file dialog is open, then turns an accepted selection
 * into attachments.
 */
#include "ui/conversa/escolher_anexos.h"

#include "ui/controles/esperar_dialogo.h"

#include <QFileDialog>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

QCoro::Task<QList<Anexo>> escolherAnexos(QWidget* pai) {
    // Guarded because destroying `pai` during the wait below destroys its child dialog too; the
    // pointer then reads null and the result is empty.
    QPointer<QFileDialog> dialogo = new QFileDialog(pai);
    dialogo->setOption(QFileDialog::DontUseNativeDialog);
    dialogo->setFileMode(QFileDialog::ExistingFiles);
    dialogo->setAcceptMode(QFileDialog::AcceptOpen);
    dialogo->setLabelText(QFileDialog::Accept, u"Anexar"_s);

    const int resultado = co_await esperarDialogo(dialogo);

    QList<Anexo> anexos;
    if (!dialogo)
        co_return anexos;
    if (resultado == QDialog::Accepted) {
        for (const QString& caminho : dialogo->selectedFiles())
            anexos << Anexo(caminho);
    }
    // Reached on cancel as well, and only after the selected paths have been read.
    dialogo->deleteLater();
    co_return anexos;
}
