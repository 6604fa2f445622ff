#pragma once

#include "base/aviso_por_quadro.h"
#include "dados/projeto_local.h"
#include "maquina/processo_vivo.h"
#include "telas/casca/pecas_da_casca.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class Botao;
class CampoTexto;
class QHBoxLayout;
class QVBoxLayout;
class Selo;
class Vazio;
class _TextoDeCodigo;

// One process's chip in the terminal tab: its label (cut to 28 characters and "…") in a
// monospaced pill, blue while it is the process shown and still runs; a tap (or Space or Enter)
// runs `aoTocar`.
class _ChipDeProcesso : public _Tocavel {
    Q_OBJECT
public:
    static constexpr int maximoDoRotulo = 28;

    _ChipDeProcesso(ProcessoVivoPtr processo, bool mostrado, std::function<void()> aoTocar,
                    QWidget* pai = nullptr);
    const ProcessoVivoPtr& processo() const { return m_processo; }
    Selo* selo() const { return m_selo; }

    // The label as the chip shows it.
    static QString rotuloCurto(const QString& rotulo);

    QSize sizeHint() const override;

protected:
    void tocado() override;
    void paintEvent(QPaintEvent*) override;

private:
    ProcessoVivoPtr m_processo;
    Selo* m_selo;
    std::function<void()> m_aoTocar;
};

// The project screen's terminal tab: the processes the application runs in the project
// folder (any label: the person's lines, the agent's terminals, the preview, builds), newest
// first, with chips for the 8 newest, the output of the one shown, and a command line whose
// every line runs as a process of its own. It follows the registry: the chips and the exit
// state through a frame-coalesced notice of its own, the shown process's output by appending
// each new chunk to what it shows. Outputs, labels and commands are plain text.
class _Terminal : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximoDeChips = 8;

    // The terminal tab of `projeto` (not null): its processes are those of Maquina::eu() whose
    // folder is exactly the project folder. Shows the newest until one is chosen.
    explicit _Terminal(ProjetoLocalPtr projeto, QWidget* pai = nullptr);

    const ProjetoLocalPtr& projeto() const { return m_projeto; }
    // The id of the process chosen (a chip tapped, or the line just run), or none.
    const std::optional<QString>& mostrado() const { return m_mostrado; }
    // The project's processes, newest first, and the one shown (null when none).
    QList<ProcessoVivoPtr> processos() const;
    ProcessoVivoPtr processoMostrado() const;

    // What it shows; each is null while not shown.
    Vazio* vazio() const { return m_vazio; }
    QList<_ChipDeProcesso*> chips() const { return m_chips; }
    Botao* botaoEncerrar() const { return m_encerrar; }
    Selo* seloSaida() const { return m_saida; }
    _TextoDeCodigo* textoDaSaida() const { return m_texto; }
    // The command line, always shown.
    CampoTexto* campo() const { return m_campo; }
    Botao* botaoEnviar() const { return m_enviar; }

    // Runs the command line typed (nothing when blank).
    void _rodar();

private:
    QCoro::Task<> _rodarLinha(QString linha);
    void _mostrar(const QString& id);
    void _atualizar();
    void _montarTopo(const QList<ProcessoVivoPtr>& lista, const ProcessoVivoPtr& atual);
    void _seguir(const ProcessoVivoPtr& atual);
    void _aoFluxo(const QString& trecho);
    void _lerSaidaInteira();

    ProjetoLocalPtr m_projeto;
    std::optional<QString> m_mostrado;
    AvisoPorQuadro m_aviso;

    // What the shown chips and exit state were built from; rebuilt only when it changes.
    QString m_assinatura;
    ProcessoVivoPtr m_atual;
    QMetaObject::Connection m_fluxo;
    // The output as shown: its line count and last line, kept in step with the registry's
    // kept lines.
    qsizetype m_linhas = 0;
    QString m_ultima;

    QVBoxLayout* m_raiz;
    QWidget* m_corpo = nullptr;
    Vazio* m_vazio = nullptr;
    QWidget* m_topo = nullptr;
    QHBoxLayout* m_linhaDoTopo = nullptr;
    QList<_ChipDeProcesso*> m_chips;
    Botao* m_encerrar = nullptr;
    Selo* m_saida = nullptr;
    _TextoDeCodigo* m_texto = nullptr;
    CampoTexto* m_campo;
    Botao* m_enviar;
};
