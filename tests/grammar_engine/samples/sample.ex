defmodule Greeter do
  # comment
  @moduledoc "Greets"
  def hello(name) when is_binary(name) do
    IO.puts("Hello #{name}")
    {:ok, [1, 2.5, :atom]}
  end
end
