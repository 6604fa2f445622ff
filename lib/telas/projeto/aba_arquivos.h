#pragma once

#include "dados/projeto_local.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class Botao;
class QListView;
class QPlainTextEdit;
class QVBoxLayout;
class Vazio;
class _Anel;
class _ModeloDeArquivos;
class _Texto;

// The project screen's files tab: a read-only view of the project's files. It reads the file
// list once, when made (a 20-unit spinner until then), and shows one file at a time, read
// synchronously through the confined reader, so a later tap always wins over an earlier one.
// Names, paths and contents are plain text. It writes nothing anywhere.
class _Arquivos : public QWidget {
    Q_OBJECT
public:
    // Files above this many bytes are not shown; a file of exactly this size is.
    static constexpr qint64 limiteDoArquivo = 524288;
    static constexpr int larguraDaLista = 292;

    // The files tab of `projeto` (not null). Starts reading its file list at once; the project
    // is only read (its folder and name), never changed.
    explicit _Arquivos(ProjetoLocalPtr projeto, QWidget* pai = nullptr);

    const ProjetoLocalPtr& projeto() const { return m_projeto; }
    // The state, in its order: the file list (none while it loads), the relative path of the
    // file shown, its text once read, and the message shown instead of the text.
    const std::optional<QList<ArquivoDoProjeto>>& arquivos() const { return m_arquivos; }
    const std::optional<QString>& aberto() const { return m_aberto; }
    const std::optional<QString>& conteudo() const { return m_conteudo; }
    const std::optional<QString>& aviso() const { return m_aviso; }

    // What it shows; each is null while not shown.
    _Anel* carregando() const { return m_anel; }
    Vazio* vazio() const { return m_vazio; }                // the empty folder's state
    Botao* botaoAbrirPasta() const { return m_abrirPasta; } // in that state
    QListView* lista() const { return m_lista; }
    Vazio* nenhumAberto() const { return m_nenhumAberto; } // the right pane with no file shown
    _Texto* caminhoAberto() const { return m_caminho; }
    Botao* botaoCopiar() const { return m_copiar; }
    _Texto* textoDoAviso() const { return m_textoDoAviso; }
    QPlainTextEdit* texto() const { return m_texto; }

    // Shows the file at `caminho` (relative to the project folder, as listed).
    void _abrir(const QString& caminho);

private:
    QCoro::Task<> _carregar();
    void _montar();
    void _montarDireita();

    ProjetoLocalPtr m_projeto;
    std::optional<QList<ArquivoDoProjeto>> m_arquivos;
    std::optional<QString> m_aberto;
    std::optional<QString> m_conteudo;
    std::optional<QString> m_aviso;

    QVBoxLayout* m_raiz;
    QWidget* m_corpo = nullptr;
    _Anel* m_anel = nullptr;
    Vazio* m_vazio = nullptr;
    Botao* m_abrirPasta = nullptr;
    QListView* m_lista = nullptr;
    _ModeloDeArquivos* m_modelo = nullptr;
    QVBoxLayout* m_direita = nullptr;
    QWidget* m_painel = nullptr;
    Vazio* m_nenhumAberto = nullptr;
    _Texto* m_caminho = nullptr;
    Botao* m_copiar = nullptr;
    _Texto* m_textoDoAviso = nullptr;
    QPlainTextEdit* m_texto = nullptr;
};
