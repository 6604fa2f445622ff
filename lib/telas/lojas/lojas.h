#pragma once

#include "dados/projeto_local.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class AvisoPorQuadro;
class Botao;
class PaginaDeTela;
class QVBoxLayout;

// What the stores screen last read of the kept store credentials.
struct _TelaLojasState {
    bool temConta = false;             // the vault holds "play_service_account"
    bool temChave = false;             // the vault holds "asc_chave_p8"
    std::optional<QString> keystore{}; // the setting "keystore_caminho"
};

// The screen of the route `lojas`: which store credentials this machine keeps (read when the
// screen opens and on "Conferir de novo", never in between), a warning about store reviews,
// and every local project with its Android package, whether a built bundle exists, and a
// button that opens it. The rows follow the project list, one rebuild per frame at most.
class TelaLojas : public QWidget {
    Q_OBJECT
public:
    explicit TelaLojas(QWidget* pai = nullptr);

    const _TelaLojasState& estado() const { return m_estado; }

    // Read back by tests and the benchmark.
    Botao* conferirDeNovo() const { return m_conferir; }
    // The three credential tiles, left to right (Play, upload key, App Store).
    QList<QWidget*> credenciais() const;
    QWidget* aviso() const { return m_aviso; }
    QWidget* tituloDosProjetos() const { return m_tituloDosProjetos; }
    // The box of rows, or the empty state: exactly one of them is set.
    QWidget* caixaDosProjetos() const { return m_caixa; }
    QWidget* vazio() const { return m_vazio; }
    // One row per project in the list's order; each is named by its project's id.
    QList<QWidget*> linhas() const;
    // The folders whose package and bundle the last rebuild of the rows looked up.
    const QStringList& pastasConsultadas() const { return m_consultadas; }
    // How many reads of the credentials have ended and been applied.
    int conferencias() const { return m_conferencias; }

signals:
    // The rows were made again from the project list.
    void linhasRefeitas();

private:
    QCoro::Task<> _conferir();
    void _montarCredenciais();
    void _montarProjetos();

    _TelaLojasState m_estado;
    PaginaDeTela* m_pagina;
    Botao* m_conferir;
    QVBoxLayout* m_credenciais;
    QPointer<QWidget> m_linhaDeCredenciais;
    QWidget* m_aviso;
    QWidget* m_tituloDosProjetos;
    QVBoxLayout* m_projetos;
    QPointer<QWidget> m_caixa;
    QPointer<QWidget> m_vazio;
    AvisoPorQuadro* m_avisoDaLista;
    QStringList m_consultadas;
    int m_conferencias = 0;
};
