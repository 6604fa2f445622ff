#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// A public picture of the service (a style's thumbnail or reference), fetched with a plain GET
// through the one network manager, without the service's credentials. Views that show the
// same address share one download, and the bytes of a small file are kept by address for the
// run, so each is fetched once. A request belongs to its view: when the last request waiting
// on a download goes away, the download is aborted.
class ImagemDaRede : public QObject {
    Q_OBJECT
public:
    ImagemDaRede(QString endereco, QObject* dono);
    ~ImagemDaRede() override;

    const QString& endereco() const { return m_endereco; }
    // Starts the download, or answers at once (before returning) from the bytes kept.
    void pedir();

signals:
    void chegou(const QByteArray& bytes);
    // Any status but 200, a transport failure or the time limit.
    void falhou();

private:
    QString m_endereco;
    bool m_esperando = false;
};
