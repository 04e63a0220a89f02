-- Debouncer for a push button
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity debounce is
    generic (
        STABLE_CYCLES : natural := 50000
    );
    port (
        clk    : in  std_logic;
        button : in  std_logic;
        pulse  : out std_logic
    );
end entity debounce;

architecture rtl of debounce is
    signal counter : unsigned(15 downto 0) := (others => '0');
    signal state   : std_logic := '0';
    constant LIMIT : unsigned(15 downto 0) := to_unsigned(STABLE_CYCLES, 16);
begin
    process (clk)
    begin
        if rising_edge(clk) then
            pulse <= '0';
            if button /= state then
                if counter = LIMIT then
                    state   <= button;
                    pulse   <= button;
                    counter <= (others => '0');
                else
                    counter <= counter + 1;
                end if;
            else
                counter <= x"0000";
            end if;
        end if;
    end process;
end architecture rtl;
